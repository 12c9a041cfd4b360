#pragma once
#include <string>

// The home directory, ending in '/': --home when given, else the executable's directory
// when it holds Vandrel.Dat or Vandrel.Bak, else $XDG_DATA_HOME/Vandrel
// (~/.local/share/Vandrel).
std::string ResolveHome(const std::string& homeOption, const std::string& executableDir);

// Where the default remote settings of a new home are read from.
std::string DefaultRemoteSettingsFile(const std::string& executableDir);

// A file shipped in data/: beside the executable when installed, else the source tree's.
std::string ShippedDataFile(const std::string& executableDir, const std::string& name);
