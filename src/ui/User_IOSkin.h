#pragma once
// The one colour scheme of every window.
#include <QColor>

struct SplashColours {
    QColor inner, panels, titleFont, versionFont, frame;
};

struct DialogColours {
    QColor buttonBar, window, text, title;
};

struct tUserIOSkin {
    SplashColours startup, shutdown;
    // Main window.
    QColor buttonBar, treeBackground, treeFont, separation, messagesBackground, messagesFont,
        gridBackground, gridFixed, gridGroup, panelBackground, panelTitle, panelText;
    // The OK/Cancel dialog.
    QColor dialogButtonBar, dialogInner, dialogFrame;
    DialogColours question, error;
};

const tUserIOSkin& UserIOSkin();
