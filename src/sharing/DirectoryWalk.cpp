/*
 * Two recursive walks over a directory tree: CollectFiles fills flat lists of files and
 * directories, SubFolders builds a tree of folder nodes. Both read a directory with ListDirectory
 * and ask FirstVisit before going into it, so a loop made by links comes to an end. The set of
 * visited directories lives for a single call, so one walk doesn't affect the next.
 */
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
    // The resolved path is the key: a link /a/b that leads back to /a resolves to /a, which is
    // already in the set. When the path can't be resolved, its spelling serves instead.
    return seen.insert(error ? directory : real.string()).second;
}

struct Walk {
    std::vector<std::string>& files;
    const LinkFilter& followLink;
    std::vector<std::string>* directories;
    std::set<std::string> seen;

    void Collect(const std::string& directory, bool subdirectories) {
        if (!FirstVisit(directory, seen)) return;
        if (directories) directories->push_back(directory);
        for (const DirectoryEntry& entry : ListDirectory(directory)) {
            const std::string path = JoinPath(directory, entry.name);
            const bool wanted = entry.isDir ? subdirectories && !entry.name.starts_with('.')
                                            : !IsPartialFileName(entry.name);
            // Without a filter no link is followed; it is tested first because calling an empty
            // std::function throws.
            if (!wanted || (entry.isLink && !(followLink && followLink(path, entry.isDir))))
                continue;
            if (entry.isDir)
                Collect(path, true);
            else
                files.push_back(path);
        }
    }
};

std::vector<FolderNode> Folders(const std::string& directory, std::set<std::string>& seen) {
    std::vector<FolderNode> folders;
    if (!FirstVisit(directory, seen)) return folders;
    for (const DirectoryEntry& entry : ListDirectory(directory)) {
        if (!entry.isDir || entry.name.starts_with('.')) continue;
        FolderNode node{entry.name, JoinPath(directory, entry.name), {}};
        // A directory visited before still gets its node, but with no children, since the call
        // returns an empty list.
        node.children = Folders(node.directory, seen);
        folders.push_back(std::move(node));
    }
    return folders;
}
} // namespace

void CollectFiles(const std::string& directory, bool subdirectories,
                  std::vector<std::string>& files, const LinkFilter& followLink,
                  std::vector<std::string>* directories) {
    Walk{files, followLink, directories, {}}.Collect(directory, subdirectories);
}

std::vector<FolderNode> SubFolders(const std::string& directory) {
    std::set<std::string> seen;
    return Folders(directory, seen);
}
