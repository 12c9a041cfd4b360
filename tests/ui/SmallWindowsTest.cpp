// The splash, the busy window and the dialog window on their own.
#include "sharing/FrameOptionsFileLibrary.h"
#include "sharing/FrameSettingsUploadChart.h"
#include "ui/FRM_Busy.h"
#include "ui/FRM_Dialog.h"
#include "ui/FRM_Splash.h"
#include "ui/frames/FrameWidget.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

TEST(Splash, TheBarFollowsTheExpectedDurationAndStaysAtZeroWithoutOne) {
    TFrmSplash splash(TFrmSplash::Kind::Startup);
    // Times are passed in rather than read from a clock, so the test needs no waiting.
    splash.Begin(100.0);
    splash.Progress(100.5);
    EXPECT_EQ(splash.Percent(), 0) << "a first start knows no duration";
    splash.SetExpectedDuration(2.0);
    // 0.5 of the expected 2.0 has passed, which gives 25 percent. At 103.0 it is 3.0 of 2.0, which
    // would be 150, so the value is capped at 100.
    splash.Progress(100.5);
    EXPECT_EQ(splash.Percent(), 25);
    splash.Progress(103.0);
    EXPECT_EQ(splash.Percent(), 100) << "a slow start stops at the end of the bar";
    EXPECT_EQ(splash.size(), QSize(306, 121));
}

TEST(BusyWindow, ShowsProgressWithinItsMaximumAndHides) {
    TFrmBusy busy;
    busy.BusyShow("One moment please ... sorting ", "Search - Sorting", "Items are being sorted",
                  300);
    EXPECT_TRUE(busy.isVisible());
    EXPECT_FALSE(busy.isModal());
    busy.BusyProgress(120);
    EXPECT_EQ(busy.Position(), 120);
    // Beyond the maximum of 300 given to BusyShow, the position is held at that maximum.
    busy.BusyProgress(1000);
    EXPECT_EQ(busy.Position(), 300);
    busy.BusyHide();
    EXPECT_FALSE(busy.isVisible());
}

namespace {
// Runs the dialog; the step acts on it once it is open. The dialog's result.
bool RunDialog(TFrmDialog& dialog, const std::function<void()>& step) {
    // The step must be queued before Run, which does not return until the dialog closes; the zero
    // timer fires once events are being handled.
    QTimer::singleShot(0, &dialog, step);
    return dialog.Run();
}
} // namespace

TEST(DialogWindow, EnterAndEscapeActOnlyFromAnEditBoxACheckBoxOrNothing) {
    TFrameOptionsFileLibrary options;
    // Starts as true, so that the false read after Run can only have come from the unchecked box.
    options.cbVerifyDelete = true;
    TFrmDialog fromCheckBox(options, CreateFrameWidget(options));
    const bool ok = RunDialog(fromCheckBox, [&] {
        auto* box = fromCheckBox.findChild<QCheckBox*>();
        box->setFocus();
        box->setChecked(false);
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(options.cbVerifyDelete) << "OK wrote the widgets into the form";

    TFrameSettingsUploadChart chart;
    TFrmDialog fromRadio(chart, CreateFrameWidget(chart));
    bool stayed = false;
    const bool cancelled = !RunDialog(fromRadio, [&] {
        auto* radio = fromRadio.findChild<QRadioButton*>();
        radio->setFocus();
        QTest::keyClick(radio, Qt::Key_Escape);
        // Read before PressCancel, which closes the dialog and would hide the answer. Without that
        // cancel Run would not return, as Escape had no effect here.
        stayed = fromRadio.isVisible();
        fromRadio.PressCancel();
    });
    EXPECT_TRUE(stayed) << "Escape on a radio button does nothing";
    EXPECT_TRUE(cancelled);
}
