#pragma once
#include <string>

inline const std::string ProgramName = "Vandrel";
inline const std::string VersionText = "3.3";
// Major is the first character of the version text, minor the characters 3 and 4.
inline const int VersionMajor = VersionText[0] - '0';
inline const int VersionMinor = std::stoi(VersionText.substr(2, 2));
