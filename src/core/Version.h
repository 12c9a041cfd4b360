#pragma once
// The program's version: a unit of its own (Version.cpp), compiled with the version text
// of the build, so that a build of another version differs in this unit only.
#include <string>

inline const std::string ProgramName = "Vandrel";
extern const std::string VersionText;
// Major is the first character of the version text, minor the characters 3 and 4.
extern const int VersionMajor;
extern const int VersionMinor;
