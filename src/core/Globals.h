#pragma once
// Program-wide state that many subsystems read.
#include <cstdint>

class PresentationObserver;

enum class ApplicationStates : uint8_t { Starting = 0, Closing = 1, Running = 2 };

extern ApplicationStates ApplicationState;

// True only while the main window is shown and the program is not closing.
extern bool GuiActive;

// Set by the main window; none without a window.
extern PresentationObserver* Presentation;

inline bool PresentationActive() {
    return GuiActive && Presentation != nullptr;
}
