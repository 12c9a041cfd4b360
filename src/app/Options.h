#pragma once
#include <optional>
#include <string>
#include <vector>

struct Options {
    bool headless = false;
    std::string home;
    std::optional<int> port;
    std::vector<std::string> nodes;     // ADDR:PORT
    std::vector<std::string> vorpNodes; // ADDR:PORT
    std::string bind;
    bool ctl = false;
    std::vector<std::string> ctlCommand;
    std::string firstArgument; // the first plain argument ("/upgraded" + version)
};

extern const char* const UsageText;

// Parses the command line; on a bad option returns nullopt and sets error.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);
