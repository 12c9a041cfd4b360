#pragma once
// Timers and event loops need the one application object; tests share one for the run.
#include <QCoreApplication>
#include <gtest/gtest.h>

inline void EnsureApplication() {
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A fixture whose members may own timers: the application exists before they do.
class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest() { EnsureApplication(); }
};
