#pragma once
// What the remover deletes: the programs, data and help of an installation, its data files,
// the cache files in the cache directory that its data file names, the menu entries and
// their folder, and the desktop shortcut. Nothing else.
#include <string>

struct RemovalPlaces {
    std::string programDir;   // ends with '/'
    std::string applications; // the user's menu entries directory, ends with '/'
    std::string desktop;      // the user's desktop directory, ends with '/'
};

// The cache directory named by the data file of dir (Vandrel.Dat, else Vandrel.Bak), ending
// with '/'; empty when there is none or the file cannot be read.
std::string CacheDirOfInstallation(const std::string& dir);

// Deletes every file of the table; failures are ignored.
void RemoveInstallation(const RemovalPlaces& places);
