/*
 * Decides where the node keeps its data and where it finds the files shipped with it. Both
 * searches try candidates in a fixed order and take the first that fits. Directories pass through
 * one helper that ends them in a slash, so names can be appended directly.
 */
#include "app/Home.h"

#include <QStandardPaths>
#include <filesystem>

namespace {
// An empty path becomes "/", the root directory, not the current one.
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}
} // namespace

std::string ResolveHome(const std::string& homeOption, const std::string& executableDir) {
    // The option wins without a check that the directory exists. It is made absolute and
    // normalised: "a/../b" started in /x gives "/x/b/".
    if (!homeOption.empty())
        return WithSlash(std::filesystem::absolute(homeOption).lexically_normal().string());
    const std::string exe = WithSlash(executableDir);
    if (std::filesystem::exists(exe + "Vandrel.Dat") ||
        std::filesystem::exists(exe + "Vandrel.Bak"))
        return exe;
    // $XDG_DATA_HOME, else ~/.local/share.
    return WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                         .toStdString()) +
           "Vandrel/";
}

std::string ShippedDataFile(const std::string& executableDir, const std::string& name) {
    // An installed copy keeps data/ beside the executable; a build uses the source tree's.
    const std::string beside = WithSlash(executableDir) + "data/" + name;
    // The last candidate is returned without a test for existence, so a missing file shows up only
    // when the caller opens it.
    if (std::filesystem::exists(beside)) return beside;
    // A system-wide installation keeps them in share/vandrel beside bin/.
    const std::string shared = WithSlash(executableDir) + "../share/vandrel/" + name;
    if (std::filesystem::exists(shared)) return shared;
    return std::string(VANDREL_DATA_DIR) + "/" + name;
}

std::string DefaultRemoteSettingsFile(const std::string& executableDir) {
    return ShippedDataFile(executableDir, "remote-settings.json");
}
