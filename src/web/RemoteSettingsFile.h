#pragma once
// The maker's remote settings file: the product node's fields 20 to 47, spoof address
// ranges, dangerous extensions and file types, in the field codec of the data file. The
// reader takes the whole file before anything is applied, so a damaged file changes nothing.
#include "web/DataVandrel.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class TRemoteSettingLst;

struct RemoteFileType {
    std::string description;
    int32_t minimum = 0;
    int32_t maximum = 0;
    uint8_t unit = 0; // 0 bytes, 1 KB, 2 MB
    std::vector<std::string> extensions;
};

struct RemoteSettingsFile {
    int32_t major = 0, minor = 0; // the format version
    TDataVandrel fields;          // only fields 20 to 47 are used
    std::vector<std::pair<std::array<uint8_t, 4>, std::array<uint8_t, 4>>> spoofRanges;
    std::vector<std::string> dangerousExtensions;
    std::vector<RemoteFileType> fileTypes;

    // The version pair this program takes: its own version.
    bool IsForThisVersion() const;
};

// "RMS" + two-digit major + "_" + two-digit minor + ".VRS": RMS03_03.VRS for 3.3.
std::string RemoteSettingsFileName(int major, int minor);

// The file's content; only the version pair when it is for another version. None when the
// file cannot be read or ends early.
std::unique_ptr<RemoteSettingsFile> ReadRemoteSettingsFile(const std::string& path);
// Writes the file; false when it cannot be written.
bool WriteRemoteSettingsFile(const std::string& path, const RemoteSettingsFile& settings);

// Fields 20 to 47 into the root, and every setting in place of the list's (ids 101.. for the
// dangerous extensions, 301.. for the file types and their extensions, 501.. for the ranges).
void ApplyRemoteSettings(const RemoteSettingsFile& settings, TDataVandrel& root,
                         TRemoteSettingLst& list);
