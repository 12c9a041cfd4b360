#pragma once
#include <string>
#include <vector>

// Sends one command to the node running in home and prints its answer: the JSON line, or
// with human tables and units. Returns the process exit code: 0 for an answer, 1 for an
// error answer or when no node answered.
int RunControlClient(const std::string& home, const std::vector<std::string>& words, bool human);
