#pragma once
// The data behind the control commands of sharing: lists as plain rows, and the share
// operations with the refusal texts of their dialogs. Shares are named by their stable
// numbers (core/ItemNumbers.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ShareRow {
    int32_t id = 0;
    std::string path;
    bool shareSubdirs = false;
    bool defaultDownloadDir = false;
    int32_t fileCount = 0;
    int64_t totalSize = 0;
};
std::vector<ShareRow> ShareRows();
// Files found in the shares and not yet handed to the library.
size_t PendingShareFiles();

struct LibraryRow {
    uint32_t fileIndex = 0;
    std::string fileName;
    int32_t fileSize = 0;
    std::string fullPath;
    int32_t uploadedBytes = 0;
    std::string type; // the library's "Type" column
    std::string hash;
};
std::vector<LibraryRow> LibraryRows();

struct FileTypeRow {
    int32_t displayIndex = 0;
    std::string description;
    int32_t minSize = 0;
    int32_t maxSize = 0;
    int sizeUnit = 0;
    std::string sizeText;
    std::vector<std::string> extensions;
    std::vector<bool> shared;
};
std::vector<FileTypeRow> FileTypeRows();

// error empty: done; number: the share's id.
struct ShareCommandResult {
    std::string error;
    int number = 0;
};

// The first share becomes the default download directory, as the dialog ticks it.
ShareCommandResult AddShareCommand(const std::string& path, bool shareSubdirs, bool makeDefault);
// Unset fields keep the share's values.
ShareCommandResult ModifyShareCommand(int number, const std::string& path,
                                      std::optional<bool> shareSubdirs, bool makeDefault);
// Empty when the share was removed.
std::string RemoveShareCommand(int number);
