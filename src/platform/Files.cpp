#include "platform/Files.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
QString Q(const std::string& path) {
    return QString::fromStdString(path);
}

std::string WithSlash(const QString& directory) {
    std::string text = directory.toStdString();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

double DateTimeOf(const QDateTime& moment) {
    const QDate d = moment.date();
    const QTime t = moment.time();
    return Clock::Encode(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}
} // namespace

int64_t FileSizeOf(const std::string& path) {
    const QFileInfo info(Q(path));
    return info.isFile() ? info.size() : 0;
}

bool FileModified(const std::string& path, double& dateTime) {
    const QFileInfo info(Q(path));
    if (!info.isFile()) return false;
    dateTime = DateTimeOf(info.lastModified());
    return true;
}

bool FileStatus(const std::string& path, int64_t& size, double& modified) {
    const QFileInfo info(Q(path));
    if (!info.isFile()) return false;
    size = info.size();
    modified = DateTimeOf(info.lastModified());
    return true;
}

bool FileExists(const std::string& path) {
    return QFileInfo(Q(path)).isFile();
}

bool DirectoryExists(const std::string& path) {
    return QFileInfo(Q(path)).isDir();
}

bool CreateDirectories(const std::string& path) {
    return QDir().mkpath(Q(path));
}

bool DeleteFile(const std::string& path) {
    return QFile::remove(Q(path));
}

int64_t ReadFileAt(const std::string& path, int64_t offset, char* buffer, size_t max) {
    if (offset < 0) return -1;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return -1;
    ssize_t count;
    do {
        count = ::pread(descriptor, buffer, max, off_t(offset));
    } while (count < 0 && errno == EINTR);
    ::close(descriptor);
    return count < 0 ? -1 : int64_t(count);
}

bool RenameFile(const std::string& from, const std::string& to, bool overwrite) {
    if (!QFileInfo::exists(Q(to))) return QFile::rename(Q(from), Q(to));
    if (!overwrite) return false;
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    // Another file system: the target goes first, then the file is copied over.
    return errno == EXDEV && QFile::remove(Q(to)) && QFile::rename(Q(from), Q(to));
}

std::vector<DirectoryEntry> ListDirectory(const std::string& path) {
    std::vector<DirectoryEntry> entries;
    const QFileInfoList infos = QDir(Q(path)).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    entries.reserve(size_t(infos.size()));
    for (const QFileInfo& info : infos)
        entries.push_back({info.fileName().toStdString(), info.isDir(),
                           info.isFile() ? info.size() : 0, DateTimeOf(info.lastModified())});
    return entries;
}

bool MoveToTrash(const std::string& path) {
    return QFile::moveToTrash(Q(path));
}

bool OpenWithShell(const std::string& target) {
    // The target is one argument, never parsed by a shell; one that begins with '-' would
    // read as an option.
    const QString argument = target.starts_with('-') ? "./" + Q(target) : Q(target);
    return QProcess::startDetached("xdg-open", {argument});
}

std::string TempDirectory() {
    return WithSlash(QDir::tempPath());
}

std::vector<std::string> MountPoints() {
    std::vector<std::string> roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady()) roots.push_back(WithSlash(volume.rootPath()));
    return roots;
}
