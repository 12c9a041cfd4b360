/*
 * Runs the commands that prepare files and then end the program. The dispatcher compares the first
 * argument, checks the count and passes the work to one of two functions whose return value
 * becomes the exit code: 0 for success, 1 for a failure in reading or writing, 2 for wrong usage.
 * Messages go to stderr.
 */
#include "app/MakerCommands.h"

#include "app/Home.h"
#include "node/FirstDataFile.h"
#include "web/RemoteSettingsJson.h"

#include <QFile>
#include <cstdio>
#include <filesystem>

const char* const MakerUsageText = "       Vandrel --make-settings IN.json OUT.VRS\n"
                                   "       Vandrel --init-home DIR\n";

namespace {
// Reads the whole description, converts it and writes the result. The output is touched only after
// the conversion has succeeded, so a faulty description leaves an existing file as it was.
int MakeSettings(const std::string& in, const std::string& out) {
    QFile file(QString::fromStdString(in));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Vandrel: cannot read %s\n", in.c_str());
        return 1;
    }
    std::string error;
    const auto settings = RemoteSettingsFromJson(file.readAll(), error);
    if (!settings) {
        std::fprintf(stderr, "Vandrel: %s: %s\n", in.c_str(), error.c_str());
        return 1;
    }
    if (!WriteRemoteSettingsFile(out, *settings)) {
        std::fprintf(stderr, "Vandrel: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

// An installation keeps its data file beside the programs; one already there stays.
int InitHome(const std::string& dir, const std::string& executableDir) {
    std::string home = std::filesystem::absolute(dir).lexically_normal().string();
    // File names are appended directly to home below, so it has to end in a slash.
    if (home.back() != '/') home += '/';
    // Either file counts as an existing installation, so a directory holding only the backup is
    // left alone too. The result is 0, and running the command again does no harm.
    if (std::filesystem::exists(home + "Vandrel.Dat") ||
        std::filesystem::exists(home + "Vandrel.Bak"))
        return 0;
    FirstDataFileSettings first;
    first.home = home;
    first.remoteSettingsFile = DefaultRemoteSettingsFile(executableDir);
    if (!WriteFirstDataFile(first)) {
        std::fprintf(stderr, "Vandrel: cannot write the data file in %s\n", home.c_str());
        return 1;
    }
    return 0;
}
} // namespace

// False means the arguments are for someone else, and exitCode is then left untouched. A known
// command with the wrong number of arguments still returns true, with exit code 2, so the caller
// does not go on to start a node.
bool RunMakerCommand(const std::vector<std::string>& args, const std::string& executableDir,
                     int& exitCode) {
    if (args.empty()) return false;
    if (args[0] == "--make-settings") {
        if (args.size() != 3) {
            std::fprintf(stderr, "usage:\n%s", MakerUsageText);
            exitCode = 2;
        } else {
            exitCode = MakeSettings(args[1], args[2]);
        }
        return true;
    }
    if (args[0] == "--init-home") {
        if (args.size() != 2) {
            std::fprintf(stderr, "usage:\n%s", MakerUsageText);
            exitCode = 2;
        } else {
            exitCode = InitHome(args[1], executableDir);
        }
        return true;
    }
    return false;
}
