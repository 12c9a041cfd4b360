#pragma once
// Control commands of the maker's side: home connect and the upgrade.
#include "app/ControlCommands.h"

// "home-connect [on|off|now]": shows or switches contact with the maker's server, or makes
// the three requests at once.
void AddHomeConnectCommands(ControlCommands& commands);
// "upgrade [next|previous|cancel|finish]": opens the upgrade wizard and presses its buttons;
// every answer holds the page's state. endProgram ends the node right after the installer
// has started.
void AddUpgradeCommands(ControlCommands& commands, std::function<void()> endProgram);
