#pragma once
#include <string>
#include <vector>

// Sends one command to the node running in home and prints its answer line. Returns the
// process exit code: 0 when answered, 1 when no node answered.
int RunControlClient(const std::string& home, const std::vector<std::string>& words);
