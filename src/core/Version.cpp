#include "core/Version.h"

const std::string VersionText = VANDREL_VERSION;
// From the literal, so that both are set before any other unit's start-up code runs.
const int VersionMajor = VANDREL_VERSION[0] - '0';
const int VersionMinor = sizeof(VANDREL_VERSION) > 4
                             ? (VANDREL_VERSION[2] - '0') * 10 + (VANDREL_VERSION[3] - '0')
                             : VANDREL_VERSION[2] - '0';
