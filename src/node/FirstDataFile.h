#pragma once
// The data file of a new home: settings of a fresh installation and the default remote
// settings shipped with the program.
#include <string>
#include <vector>

struct FirstDataFileSettings {
    std::string home; // ends with '/'
    int listenPort = 6346;
    std::string externalAddress; // padded form, or empty
    // A description of a remote settings file (.json: the settings and the maker's
    // addresses and intervals), or "number value" lines; missing file = no settings.
    std::string remoteSettingsFile;
    std::vector<std::pair<std::string, int>> nodes;     // dotted address and port: cache seeds
    std::vector<std::pair<std::string, int>> vorpNodes; // the same: overlay node list seeds
};

// Creates home and writes its first data file there. False when that failed.
bool WriteFirstDataFile(const FirstDataFileSettings& settings);

// Reads the default remote settings: one "number value" pair a line; '#' starts a
// comment line. Lines that do not parse are skipped.
std::vector<std::pair<int, std::string>> ReadDefaultRemoteSettings(const std::string& path);
