// The splash and the busy window on their own.
#include "ui/FRM_Busy.h"
#include "ui/FRM_Splash.h"

#include <gtest/gtest.h>

TEST(Splash, TheBarFollowsTheExpectedDurationAndStaysAtZeroWithoutOne) {
    TFrmSplash splash(TFrmSplash::Kind::Startup);
    splash.Begin(100.0);
    splash.Progress(100.5);
    EXPECT_EQ(splash.Percent(), 0) << "a first start knows no duration";
    splash.SetExpectedDuration(2.0);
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
    busy.BusyProgress(1000);
    EXPECT_EQ(busy.Position(), 300);
    busy.BusyHide();
    EXPECT_FALSE(busy.isVisible());
}
