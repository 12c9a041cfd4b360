#pragma once
// Files, directories and the desktop shell. Paths are UTF-8 with '/' separators; directory
// names that the program builds paths from end in '/'.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct DirectoryEntry {
    std::string name;
    bool isDir = false;  // of the target, for a link
    bool isLink = false; // a symbolic link
    int64_t size = 0;
    double modified = 0; // date-time
};

// Size of a file; 0 when there is none.
int64_t FileSizeOf(const std::string& path);
// The file's last modification as a date-time; false when there is no such file.
bool FileModified(const std::string& path, double& dateTime);
// Size and last modification of a file in one look at the disk; false when there is no such
// file.
bool FileStatus(const std::string& path, int64_t& size, double& modified);
// True for files, not for directories.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the directory with every missing parent; true when it exists afterwards.
bool CreateDirectories(const std::string& path);
// Creates the one directory, only when its path is absolute and its parent exists (for paths
// that a damaged file may have named); true when it exists afterwards.
bool CreateDirectoryInExisting(const std::string& path);
bool DeleteFile(const std::string& path);
// Opens the file, reads up to max bytes from offset into buffer and closes it again; the
// bytes read (0 at or past the end), -1 when the file cannot be opened or read.
int64_t ReadFileAt(const std::string& path, int64_t offset, char* buffer, size_t max);
// Moves a file, across file systems too. An existing target is replaced only when asked.
bool RenameFile(const std::string& from, const std::string& to, bool overwrite = false);
// The path with every link, "." and ".." resolved; empty when it leads nowhere.
std::string RealPath(const std::string& path);
// RealPath for many files of few directories: each directory is resolved once, and a file
// costs one lstat unless it is a link itself. For one pass only: links may change later.
class RealPathCache {
public:
    std::string Of(const std::string& path);

private:
    std::unordered_map<std::string, std::string> directories_;
};
// Every entry but "." and "..", hidden ones included, in name order.
std::vector<DirectoryEntry> ListDirectory(const std::string& path);
// Into the desktop's trash; false when that fails.
bool MoveToTrash(const std::string& path);
// Opens a file or URL with the desktop's preferred program; false when none could be started.
bool OpenWithShell(const std::string& target);
// The system's directory for temporary files, with a trailing '/'.
std::string TempDirectory();
// "/" first, then the root directories of the other mounted file systems, each with a
// trailing '/'.
std::vector<std::string> MountPoints();
