/*
 * File system helpers that report failure through their return value: false, -1, zero or an empty
 * result. Questions about files go straight to the C library with the path's own bytes, while
 * several of the operations that change something go through Qt and convert the path first. The
 * stat-based questions follow symbolic links, so a link to a regular file counts as a file.
 */
#include "platform/Files.h"

#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString Q(const std::string& path) {
    return QString::fromStdString(path);
}

// An empty path becomes "/".
std::string WithSlash(const QString& directory) {
    std::string text = directory.toStdString();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

// From the C library: a conversion through QDateTime reads the time zone again each time,
// which a look at every file of a large share cannot afford.
double LocalDateTime(const timespec& moment) {
    std::tm local{};
    if (!localtime_r(&moment.tv_sec, &local)) return 0;
    // The C library counts years from 1900 and months from 0. A leap second, reported as 60, is
    // held at 59 so that it does not run into the next minute.
    return Clock::Encode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min, std::min(local.tm_sec, 59), int(moment.tv_nsec / 1000000));
}

// The path's bytes as they are: names need not be UTF-8.
bool StatOf(const std::string& path, struct stat& facts) {
    return ::stat(path.c_str(), &facts) == 0;
}
} // namespace

// Zero stands for an empty file, a missing one and a directory alike; FileExists tells them apart.
int64_t FileSizeOf(const std::string& path) {
    struct stat facts {};
    return StatOf(path, facts) && S_ISREG(facts.st_mode) ? int64_t(facts.st_size) : 0;
}

bool FileModified(const std::string& path, double& dateTime) {
    int64_t size = 0;
    return FileStatus(path, size, dateTime);
}

bool FileStatus(const std::string& path, int64_t& size, double& modified) {
    struct stat facts {};
    // On failure size and modified keep what the caller had in them.
    if (!StatOf(path, facts) || !S_ISREG(facts.st_mode)) return false;
    size = int64_t(facts.st_size);
    modified = LocalDateTime(facts.st_mtim);
    return true;
}

bool FileExists(const std::string& path) {
    struct stat facts {};
    return StatOf(path, facts) && S_ISREG(facts.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat facts {};
    return StatOf(path, facts) && S_ISDIR(facts.st_mode);
}

bool CreateDirectories(const std::string& path) {
    return QDir().mkpath(Q(path));
}

// Makes one level at most. For "/a/b/c" the directory "/a/b" must already be there, otherwise
// nothing is created. A relative path is refused, and a directory that exists already counts as
// success.
bool CreateDirectoryInExisting(const std::string& path) {
    const QString clean = QDir::cleanPath(Q(path));
    if (!QDir::isAbsolutePath(clean)) return false;
    const QFileInfo info(clean);
    if (info.isDir()) return true;
    return QFileInfo(info.absolutePath()).isDir() && QDir().mkdir(clean);
}

bool DeleteFile(const std::string& path) {
    return QFile::remove(Q(path));
}

// Returns the number of bytes read, which may be less than max near the end of the file and is 0
// at or past it. The buffer gets no terminating zero.
int64_t ReadFileAt(const std::string& path, int64_t offset, char* buffer, size_t max) {
    if (offset < 0) return -1;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return -1;
    ssize_t count;
    do {
        // A signal can interrupt the read before any data has come, which is no error, so the read
        // is repeated.
        count = ::pread(descriptor, buffer, max, off_t(offset));
    } while (count < 0 && errno == EINTR);
    ::close(descriptor);
    return count < 0 ? -1 : int64_t(count);
}

bool RenameFile(const std::string& from, const std::string& to, bool overwrite) {
    // With no target in the way Qt does the rename, and falls back to copying when the two paths
    // lie on different file systems.
    if (!QFileInfo::exists(Q(to))) return QFile::rename(Q(from), Q(to));
    if (!overwrite) return false;
    // The C call replaces an existing target in one step, which QFile::rename refuses to do.
    // Errors other than EXDEV leave the target in place.
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    // Another file system: the target goes first, then the file is copied over.
    return errno == EXDEV && QFile::remove(Q(to)) && QFile::rename(Q(from), Q(to));
}

// Empty when the path does not exist or cannot be resolved. The C library allocates the text, so
// it is copied and then freed here.
std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string text(real);
    std::free(real);
    return text;
}

// Resolves the directory part once and reuses it for the files beside it. If "/share/music" leads
// to "/mnt/music", "/share/music/a.mp3" becomes "/mnt/music/a.mp3", and the next file there costs
// one lstat. Answers are kept without being checked again, so a directory that changes later still
// gives its old path.
std::string RealPathCache::Of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Without a directory part to keep, or with a slash at the end, the whole path is resolved
    // directly.
    if (slash == std::string::npos || slash == 0 || slash + 1 == path.size()) return RealPath(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    // A link as the last part may lead to another directory, so joining its name to the resolved
    // parent would be wrong.
    if (S_ISLNK(st.st_mode)) return RealPath(path);
    auto [at, added] = directories_.try_emplace(path.substr(0, slash));
    // A failed lookup is stored as an empty string and is not tried again.
    if (added) at->second = RealPath(at->first);
    if (at->second.empty()) return {};
    // The tail brings its own slash, so a parent that resolves to "/" is dropped to avoid
    // "//name".
    return (at->second == "/" ? std::string() : at->second) + path.substr(slash);
}

// Returns the entries sorted by name. A directory that cannot be opened gives the same empty list
// as one without entries.
std::vector<DirectoryEntry> ListDirectory(const std::string& path) {
    // readdir and one stat per entry: a share of many files is listed often.
    std::vector<DirectoryEntry> entries;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return entries;
    const int at = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat facts {};
        // A link counts as what it leads to; one that leads nowhere as itself.
        if (::fstatat(at, entry->d_name, &facts, 0) != 0 &&
            ::fstatat(at, entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool isDir = S_ISDIR(facts.st_mode);
        bool isLink = entry->d_type == DT_LNK;
        // Some file systems do not fill in the entry type; only then is a second stat spent on
        // finding out whether the entry is a link.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat own {};
            isLink = ::fstatat(at, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISLNK(own.st_mode);
        }
        entries.push_back({std::string(name), isDir, isLink,
                           S_ISREG(facts.st_mode) ? int64_t(facts.st_size) : 0,
                           LocalDateTime(facts.st_mtim)});
    }
    ::closedir(dir);
    // readdir promises no order, so sorting makes the result repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

bool MoveToTrash(const std::string& path) {
    return QFile::moveToTrash(Q(path));
}

bool OpenWithShell(const std::string& target) {
    // The target is one argument, never parsed by a shell; one that begins with '-' would
    // read as an option.
    const QString argument = target.starts_with('-') ? "./" + Q(target) : Q(target);
    // True means that the helper program started, not that it managed to open the target.
    return QProcess::startDetached("xdg-open", {argument});
}

std::string TempDirectory() {
    return WithSlash(QDir::tempPath());
}

std::vector<std::string> MountPoints() {
    // The root always exists, even where a chroot or container lists no mount for it.
    std::vector<std::string> roots{"/"};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const std::string root = WithSlash(volume.rootPath());
        // The root is in the list already and is left out here, so that it does not appear twice.
        if (volume.isValid() && volume.isReady() && root != "/") roots.push_back(root);
    }
    return roots;
}
