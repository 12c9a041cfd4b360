/*
 * Builds one fixed set of window colours on the first call and hands every caller the same
 * constant object, which lives until the program ends.
 */
#include "ui/User_IOSkin.h"

namespace {
const QColor SkyBlue(166, 202, 240);
const QColor InfoBackground(255, 255, 225);
const QColor Blue(0, 0, 255);
const QColor Yellow(255, 255, 0);
const QColor Black(0, 0, 0);
const QColor White(255, 255, 255);
const QColor Red(255, 0, 0);
} // namespace

const tUserIOSkin& UserIOSkin() {
    static const tUserIOSkin skin = [] {
        tUserIOSkin s;
        // Filled by position: inner, panels, title font, version font, frame. Reordering the
        // struct's fields would swap colours without a compile error.
        s.startup = {InfoBackground, SkyBlue, Yellow, Blue, Blue};
        s.shutdown = {SkyBlue, White, Black, Black, Blue};
        s.buttonBar = SkyBlue;
        s.treeBackground = InfoBackground;
        s.treeFont = Black;
        s.separation = Blue;
        s.messagesBackground = SkyBlue;
        s.messagesFont = Black;
        s.gridBackground = InfoBackground;
        s.gridFixed = Yellow;
        s.gridGroup = QColor(166, 202, 240);
        s.panelBackground = Blue;
        s.panelTitle = Yellow;
        s.panelText = White;
        s.dialogButtonBar = SkyBlue;
        s.dialogInner = InfoBackground;
        s.dialogFrame = Black;
        s.question = {SkyBlue, White, Black, Blue};
        // Differs from the question only in its red title.
        s.error = {SkyBlue, White, Black, Red};
        return s;
    }();
    return skin;
}
