/*
 * Implements the parts of user I/O that need no window: the two kept system messages, the end of
 * the program on a fatal error and the help button. AddSystemMessage stores first and then calls
 * ShowSystemMessages, so an override finds the new message in place.
 */
#include "core/UserIO.h"

#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/Presentation.h"
#include "core/ProgramClock.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>

tUserIO* UserIO = nullptr;

void tUserIO::AddSystemMessage(const std::string& title, const std::string& line2,
                               const std::string& line3) {
    const Clock::Parts t = Clock::Decode(Now());
    SystemMessage message{ZeroPad(t.hour, 2) + ":" + ZeroPad(t.minute, 2), title, line2, line3};
    // The very first message fills the older place, the second the newer one; from then
    // on the newer one moves up.
    if (messageCount_ == 0)
        messages_[0] = std::move(message);
    else {
        // After messages A, B and C the places hold B and C.
        if (messageCount_ > 1) messages_[0] = messages_[1];
        messages_[1] = std::move(message);
    }
    ++messageCount_;
    ShowSystemMessages();
}

void tUserIO::UpdateStatusBar() {
    ReportNoWork();
}

std::function<void()> FatalCleanup;

void FatalError(const std::string& text, const std::string& detail) {
    if (UserIO)
        UserIO->FatalMessage(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
    LogError(LogArea::Program, "cannot start: " + detail);
    if (FatalCleanup) FatalCleanup();
    // _Exit runs no destructors or exit handlers, so buffered output is flushed here.
    std::fflush(nullptr);
    std::_Exit(1);
}

void AddHelpButton(ButtonBar& bar, int topic) {
    bar.AddRight(
        "?", 40,
        [topic] {
            // UserIO is read at the click, not when the button is added.
            if (UserIO) UserIO->ShowHelp(topic);
        },
        0);
}
