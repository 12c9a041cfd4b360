/*
 * Defines the shared state as it stands before any window exists.
 */
#include "core/Globals.h"

ApplicationStates ApplicationState = ApplicationStates::Starting;
bool GuiActive = false;
PresentationObserver* Presentation = nullptr;
