#pragma once
// The command line. Every option is one row of the table in Options.cpp, which --help
// lists; the installer's words ("/upgraded" + version, "/AutoUpdate " + directory) are the
// only plain arguments.
#include "platform/Log.h"

#include <QStringList>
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
    LogLevel logLevel = LogLevel::Info;
    std::string logFile;
    bool ctl = false;
    bool human = false; // --ctl prints tables with human units
    std::vector<std::string> ctlCommand;
    std::string firstArgument; // the first plain argument ("/upgraded" + version)
};

struct CommandLine {
    enum Outcome { Run, Help, Version, Bad };
    Outcome outcome = Run;
    Options options;
    std::string text; // the help or version text, or the reason a command line is bad
};

// arguments: as QCoreApplication::arguments() gives them, the program first.
CommandLine ParseCommandLine(const QStringList& arguments);

// The short usage printed under the reason of a bad command line.
extern const char* const UsageText;
