#pragma once
// A change the user made (a search or share added, changed or removed) asks for the data
// file to be written: a crash must not lose it until the next periodic save. One save
// follows a few seconds after the first request.
#include <functional>

// Nothing happens while no save is bound.
void RequestDataSave();
// The node binds its save at start and unbinds it (nullptr) at shutdown.
void BindDataSave(std::function<void()> save);
