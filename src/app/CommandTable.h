#pragma once
// The one place that registers every control command, for the running node, for the
// "help" command and for --help.
#include "app/ControlCommands.h"

#include <functional>
#include <vector>

void AddAllCommands(ControlCommands& commands, std::function<void()> quit,
                    SearchResultDownload startFromSearch);
std::vector<CommandUsage> AllCommandUsages();
