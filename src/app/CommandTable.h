#pragma once
// The one place that registers every control command, for the running node, for the
// "help" command and for --help.
#include "app/ControlCommands.h"

#include <functional>
#include <vector>

// What the commands need of the running program; none for --help.
struct CommandActions {
    std::function<void()> quit;           // after the answer of "quit"
    SearchResultDownload startFromSearch; // "download SEARCH RESULT"
    std::function<void()> endForUpgrade;  // once the installer runs
};

void AddAllCommands(ControlCommands& commands, const CommandActions& actions);
std::vector<CommandUsage> AllCommandUsages();
