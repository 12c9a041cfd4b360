#pragma once
// A readable description of a remote settings file, in JSON:
//   {"version": [3, 3],
//    "product": {"NewestMajor": 3, "UseCounterUrl": "http://...", ...},
//    "spoofRanges": [["10.0.0.0", "10.255.255.255"], ...],
//    "dangerousExtensions": ["exe", ...],
//    "fileTypes": [{"description": "Audio", "minimum": 0, "maximum": 0, "unit": "MB",
//                   "extensions": ["mp3", ...]}, ...]}
// "product" takes the names of the product node's fields 20 to 47 (fields left out are 0,
// false or empty; HoldOffUntil is a date "YYYY-MM-DD" or a date-time number).
#include "web/RemoteSettingsFile.h"

#include <QByteArray>
#include <memory>
#include <string>

// None, with the reason, when the text is not such a description.
std::unique_ptr<RemoteSettingsFile> RemoteSettingsFromJson(const QByteArray& json,
                                                           std::string& error);
