#pragma once
#include <functional>

// Runs handler on the event loop when SIGTERM or SIGINT arrives.
void OnTerminationSignal(std::function<void()> handler);
