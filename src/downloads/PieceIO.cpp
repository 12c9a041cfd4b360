/*
 * Copies and compares byte ranges of files through positional reads and writes, so no code here
 * depends on a descriptor's file position. PieceWriter keeps its own end in size_: opening sets it
 * from the file, Append moves it forward block by block and Truncate sets it anew. A writer must
 * be finished with SyncAndClose for its data to be flushed to disk, because the destructor just
 * closes. HeldFile and RenameNoReplace deal with the identity and names of files, not their
 * content.
 */
#include "downloads/PieceIO.h"

#include "sharing/ContentHash.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// Closes on every way out.
class ReadFd {
public:
    explicit ReadFd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadFd(const ReadFd&) = delete;
    ReadFd& operator=(const ReadFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Up to length bytes at offset; -1 on an error.
ssize_t ReadFully(int fd, int64_t offset, char* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, buffer + done, length - done, off_t(offset + int64_t(done)));
        // A signal may interrupt the call before any byte moved; the same range is simply asked
        // for again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

bool WriteFully(int fd, int64_t offset, const char* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd, buffer + done, length - done, off_t(offset + int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure here, since retrying a write that makes no progress could loop
        // forever.
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}
} // namespace

size_t ReadAt(const std::string& path, int64_t offset, char* buffer, size_t length) {
    if (offset < 0) return 0;
    const ReadFd file(path);
    if (file.get() < 0) return 0;
    const ssize_t n = ReadFully(file.get(), offset, buffer, length);
    return n < 0 ? 0 : size_t(n);
}

bool ReadSamples(const std::string& a, int64_t aOffset, const std::string& b, int64_t bOffset,
                 size_t length, bool& same) {
    std::vector<char> first(length), second(length);
    // same is set once both reads are complete; when the result is false it keeps the caller's
    // value.
    if (ReadAt(a, aOffset, first.data(), length) != length) return false;
    if (ReadAt(b, bOffset, second.data(), length) != length) return false;
    same = first == second;
    return true;
}

PieceWriter::PieceWriter() : buffer_(BufferSize) {}

PieceWriter::~PieceWriter() {
    Close();
}

bool PieceWriter::Open(const std::string& path, int flags) {
    Close();
    // The flags must not include O_APPEND: on Linux it makes pwrite ignore the offset and write at
    // the end of the file.
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        Close();
        return false;
    }
    size_ = info.st_size;
    return true;
}

bool PieceWriter::Create(const std::string& path) {
    return Open(path, O_WRONLY | O_CREAT | O_TRUNC);
}

bool PieceWriter::OpenForAppend(const std::string& path) {
    return Open(path, O_WRONLY);
}

bool PieceWriter::Append(const std::string& source, int64_t offset, int64_t count) {
    if (fd_ < 0 || offset < 0 || count < 0) return false;
    const ReadFd in(source);
    if (in.get() < 0) return false;
    while (count > 0) {
        // 150000 bytes go as 65536, 65536 and 18928. size_ moves on after a complete block, so on
        // failure it may already include earlier blocks, and the caller has to cut those off.
        const size_t want = count < int64_t(buffer_.size()) ? size_t(count) : buffer_.size();
        const ssize_t got = ReadFully(in.get(), offset, buffer_.data(), want);
        if (got != ssize_t(want)) return false;
        if (!WriteFully(fd_, size_, buffer_.data(), want)) return false;
        if (hash_) hash_->Add(buffer_.data(), want);
        size_ += int64_t(want);
        offset += int64_t(want);
        count -= int64_t(want);
    }
    return true;
}

bool PieceWriter::Truncate(int64_t size) {
    if (fd_ < 0 || ::ftruncate(fd_, off_t(size)) != 0) return false;
    size_ = size;
    return true;
}

bool PieceWriter::SyncAndClose() {
    if (fd_ < 0) return false;
    const bool synced = ::fsync(fd_) == 0;
    // Closed even when the sync failed, so the descriptor doesn't leak; success needs both
    // results.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return synced && closed;
}

void PieceWriter::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool AppendWholeFile(PieceWriter& writer, const std::string& target, const std::string& source) {
    struct stat info {};
    // The size from stat is what Append must deliver, so a source that shrinks meanwhile fails
    // instead of being joined short.
    if (::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (!writer.OpenForAppend(target)) return false;
    const int64_t before = writer.Size();
    if (writer.Append(source, 0, info.st_size)) return true;
    writer.Truncate(before);
    writer.Close();
    return false;
}

bool CutFile(const std::string& path, int64_t size) {
    return ::truncate(path.c_str(), off_t(size)) == 0;
}

HeldFile::HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

HeldFile::~HeldFile() {
    if (fd_ >= 0) ::close(fd_);
}

HeldFile::HeldFile(HeldFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool HeldFile::IsAt(const std::string& path) const {
    struct stat held {
    }, named{};
    if (fd_ < 0 || ::fstat(fd_, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    // Inode numbers are unique within one file system only, so the device has to match too.
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // File systems without the atomic form: test first, then rename.
    struct stat info {};
    // lstat doesn't follow links, so a link that leads nowhere also counts as an existing name.
    if (::lstat(to.c_str(), &info) == 0) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}
