#include "core/TextFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr size_t BufferSize = 1 << 20;

[[noreturn]] void Fail(const std::string& what) {
    throw DataFileError(what + ": " + std::strerror(errno));
}
} // namespace

TextFile::~TextFile() { CloseQuietly(); }

void TextFile::OpenRead(const std::string& path) {
    CloseQuietly();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("cannot open " + path);
    mode_ = Mode::ReadFile;
    buffer_.resize(BufferSize);
    pos_ = end_ = 0;
}

void TextFile::OpenWrite(const std::string& path) {
    CloseQuietly();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) Fail("cannot create " + path);
    mode_ = Mode::WriteFile;
    buffer_.resize(BufferSize);
    pos_ = 0;
}

void TextFile::OpenReadMemory(std::string data) {
    CloseQuietly();
    memory_ = std::move(data);
    buffer_.assign(memory_.begin(), memory_.end());
    memory_.clear();
    mode_ = Mode::ReadMemory;
    pos_ = 0;
    end_ = buffer_.size();
}

void TextFile::OpenWriteMemory() {
    CloseQuietly();
    memory_.clear();
    mode_ = Mode::WriteMemory;
    buffer_.resize(1 << 16);
    pos_ = 0;
}

void TextFile::Refill() {
    if (mode_ != Mode::ReadFile) throw DataFileError("read past the end of the data");
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) {
            pos_ = 0;
            end_ = size_t(n);
            return;
        }
        if (n == 0) throw DataFileError("read past the end of the file");
        if (errno != EINTR) Fail("read error");
    }
}

void TextFile::Flush() {
    if (mode_ == Mode::WriteMemory) {
        memory_.append(reinterpret_cast<const char*>(buffer_.data()), pos_);
        pos_ = 0;
        return;
    }
    if (mode_ != Mode::WriteFile) throw DataFileError("stream is not open for writing");
    size_t done = 0;
    while (done < pos_) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, pos_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("write error");
        }
        done += size_t(n);
    }
    pos_ = 0;
}

void TextFile::Close() {
    if (mode_ == Mode::WriteFile) {
        Flush();
        if (::fsync(fd_) != 0) Fail("sync error");
    } else if (mode_ == Mode::WriteMemory) {
        Flush();
    }
    if (fd_ >= 0 && ::close(fd_) != 0) {
        fd_ = -1;
        mode_ = Mode::Closed;
        Fail("close error");
    }
    fd_ = -1;
    mode_ = Mode::Closed;
    buffer_.clear();
    buffer_.shrink_to_fit();
    pos_ = end_ = 0;
}

void TextFile::CloseQuietly() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (mode_ == Mode::WriteMemory) memory_.append(reinterpret_cast<const char*>(buffer_.data()), pos_);
    mode_ = Mode::Closed;
    pos_ = end_ = 0;
}

std::string TextFile::TakeMemory() {
    if (mode_ == Mode::WriteMemory) Flush();
    return std::move(memory_);
}
