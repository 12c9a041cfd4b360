#pragma once
// Walks below shared directories. Directories whose name begins with "." are skipped;
// a directory reached a second time (through a link) is not walked again.
#include <functional>
#include <string>
#include <vector>

// Whether a link may be followed: the path of the link, and whether it leads to a
// directory.
using LinkFilter = std::function<bool(const std::string& path, bool isDirectory)>;

// Appends the full path of every file of directory, hidden ones included, and with
// subdirectories those below it too, depth first in name order. A link is followed only
// when followLink allows it. The directories walked go to directories, when given.
void CollectFiles(const std::string& directory, bool subdirectories,
                  std::vector<std::string>& files, const LinkFilter& followLink,
                  std::vector<std::string>* directories = nullptr);

struct FolderNode {
    std::string caption;   // the directory's own name
    std::string directory; // its full path, no trailing '/'
    std::vector<FolderNode> children;
};

// Every subdirectory below directory, as a tree.
std::vector<FolderNode> SubFolders(const std::string& directory);
