#include "sharing/DirectoryWalk.h"

#include "core/PartialFileName.h"
#include "platform/Files.h"
#include "sharing/PathText.h"

#include <filesystem>
#include <set>

namespace {
// False when the directory was walked before under any name.
bool FirstVisit(const std::string& directory, std::set<std::string>& seen) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(directory, error);
    return seen.insert(error ? directory : real.string()).second;
}

void Collect(const std::string& directory, bool subdirectories, std::vector<std::string>& files,
             std::set<std::string>& seen) {
    if (!FirstVisit(directory, seen)) return;
    for (const DirectoryEntry& entry : ListDirectory(directory)) {
        const std::string path = JoinPath(directory, entry.name);
        if (!entry.isDir) {
            if (!IsPartialFileName(entry.name)) files.push_back(path);
        } else if (subdirectories && !entry.name.starts_with('.'))
            Collect(path, true, files, seen);
    }
}

std::vector<FolderNode> Folders(const std::string& directory, std::set<std::string>& seen) {
    std::vector<FolderNode> folders;
    if (!FirstVisit(directory, seen)) return folders;
    for (const DirectoryEntry& entry : ListDirectory(directory)) {
        if (!entry.isDir || entry.name.starts_with('.')) continue;
        FolderNode node{entry.name, JoinPath(directory, entry.name), {}};
        node.children = Folders(node.directory, seen);
        folders.push_back(std::move(node));
    }
    return folders;
}
} // namespace

void CollectFiles(const std::string& directory, bool subdirectories,
                  std::vector<std::string>& files) {
    std::set<std::string> seen;
    Collect(directory, subdirectories, files, seen);
}

std::vector<FolderNode> SubFolders(const std::string& directory) {
    std::set<std::string> seen;
    return Folders(directory, seen);
}
