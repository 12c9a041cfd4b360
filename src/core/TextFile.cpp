/*
 * Moves bytes between a file or string and a buffer. The Open methods close what was open, then
 * set a mode and the limit for one direction; GetChar and PutChar work below that limit and call
 * Refill or Flush when they reach it. A written file needs Close: CloseQuietly, which the
 * destructor uses, drops the bytes still in a file's buffer.
 */
#include "core/TextFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr size_t FileBufferSize = 1 << 20;
constexpr size_t MemoryBufferSize = 1 << 16;
} // namespace

TextFile::~TextFile() {
    CloseQuietly();
}

void TextFile::UseBuffer(size_t size) {
    void* mapped =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) Fail("cannot allocate the stream buffer");
    buffer_ = static_cast<uint8_t*>(mapped);
    bufferSize_ = size;
    data_ = buffer_;
    pos_ = readEnd_ = writeEnd_ = 0;
}

void TextFile::OpenRead(const std::string& path) {
    CloseQuietly();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("cannot open " + path);
    mode_ = Mode::ReadFile;
    UseBuffer(FileBufferSize);
}

void TextFile::OpenWrite(const std::string& path) {
    CloseQuietly();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) Fail("cannot create " + path);
    mode_ = Mode::WriteFile;
    UseBuffer(FileBufferSize);
    // Set after UseBuffer, which zeroes the limits.
    writeEnd_ = bufferSize_;
}

void TextFile::OpenReadMemory(std::string data) {
    CloseQuietly();
    memory_ = std::move(data);
    mode_ = Mode::ReadMemory;
    // Taken after the move, which may place the bytes elsewhere; this mode maps no buffer.
    data_ = reinterpret_cast<uint8_t*>(memory_.data());
    pos_ = writeEnd_ = 0;
    readEnd_ = memory_.size();
}

void TextFile::OpenWriteMemory() {
    CloseQuietly();
    memory_.clear();
    mode_ = Mode::WriteMemory;
    UseBuffer(MemoryBufferSize);
    writeEnd_ = bufferSize_;
}

void TextFile::Refill() {
    if (mode_ == Mode::ReadMemory) throw DataFileError("read past the end of the data");
    if (mode_ != Mode::ReadFile) throw DataFileError("stream is not open for reading");
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_, bufferSize_);
        if (n > 0) {
            pos_ = 0;
            // A short read is fine: if 300 bytes came, GetChar serves those 300 before it calls
            // Refill again.
            readEnd_ = size_t(n);
            return;
        }
        if (n == 0) throw DataFileError("read past the end of the file");
        if (errno != EINTR) Fail("read error");
    }
}

void TextFile::Flush() {
    if (mode_ == Mode::WriteMemory) {
        memory_.append(reinterpret_cast<const char*>(data_), pos_);
        pos_ = 0;
        return;
    }
    if (mode_ != Mode::WriteFile) throw DataFileError("stream is not open for writing");
    size_t done = 0;
    while (done < pos_) {
        // One call may take only part: if 600 of 1000 bytes are written, the next call starts at
        // 600.
        const ssize_t n = ::write(fd_, data_ + done, pos_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("write error");
        }
        done += size_t(n);
    }
    pos_ = 0;
}

void TextFile::Close(bool sync) {
    if (mode_ == Mode::WriteFile || mode_ == Mode::WriteMemory) Flush();
    // Comes after Flush, so that the buffered bytes are included, and before close, as it needs
    // the descriptor.
    if (sync && mode_ == Mode::WriteFile && ::fsync(fd_) != 0) Fail("sync error");
    if (fd_ >= 0 && ::close(fd_) != 0) {
        fd_ = -1; // the descriptor is gone even when close reports an error
        Fail("close error");
    }
    fd_ = -1;
    Reset();
}

void TextFile::CloseQuietly() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Keeps the bytes of a memory stream available to TakeMemory after closing.
    if (mode_ == Mode::WriteMemory) memory_.append(reinterpret_cast<const char*>(data_), pos_);
    Reset();
}

void TextFile::Reset() noexcept {
    // Only the input of a read stream is freed; written bytes stay until TakeMemory or the next
    // memory stream.
    if (mode_ == Mode::ReadMemory) std::string().swap(memory_);
    if (buffer_) ::munmap(buffer_, bufferSize_);
    buffer_ = nullptr;
    bufferSize_ = 0;
    mode_ = Mode::Closed;
    data_ = nullptr;
    pos_ = readEnd_ = writeEnd_ = 0;
}

void TextFile::Fail(const std::string& what) {
    // After an I/O error the stream is unusable: writing on would repeat or lose bytes.
    const std::string message = what + ": " + std::strerror(errno);
    // The message is built before this call because close may change errno.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    Reset();
    throw DataFileError(message);
}

std::string TextFile::TakeMemory() {
    // While reading, data_ points into memory_, so the string must not be moved away.
    if (mode_ == Mode::ReadMemory) return {};
    if (mode_ == Mode::WriteMemory) Flush();
    std::string taken = std::move(memory_);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    memory_.clear();
    return taken;
}
