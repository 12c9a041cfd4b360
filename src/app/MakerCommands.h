#pragma once
// Commands of the maker's side that run without a node:
//   --make-settings IN.json OUT.VRS   writes a remote settings file from its description
//   --init-home DIR                   writes the first data file of an installation in DIR
#include <string>
#include <vector>

extern const char* const MakerUsageText;

// True when args name one of the commands; it has then run and exitCode is its result.
bool RunMakerCommand(const std::vector<std::string>& args, const std::string& executableDir,
                     int& exitCode);
