#pragma once
// A buffered byte stream in the sense of the data file: read or written character by
// character, raising DataFileError on any I/O error and on reading past the end.
#include <cstdint>
#include <stdexcept>
#include <string>

struct DataFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TextFile {
public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    void OpenRead(const std::string& path);
    void OpenWrite(const std::string& path); // creates or overwrites
    void OpenReadMemory(std::string data);
    void OpenWriteMemory();
    // Flushes; a written file is synced to disk before Close returns, unless sync is false
    // (the caller syncs it later).
    void Close(bool sync = true);
    void CloseQuietly() noexcept;
    bool IsOpen() const { return mode_ != Mode::Closed; }
    std::string TakeMemory(); // the bytes written to a memory stream

    // Reading is allowed only below readEnd_ and writing only below writeEnd_; the
    // limit of the other direction stays 0, so a misuse ends in Refill or Flush, which
    // raise.
    uint8_t GetChar() {
        if (pos_ >= readEnd_) Refill();
        return data_[pos_++];
    }
    void PutChar(uint8_t c) {
        if (pos_ >= writeEnd_) Flush();
        data_[pos_++] = c;
    }

private:
    friend struct RawLayer; // the field codec encodes runs of bytes in place

    enum class Mode { Closed, ReadFile, WriteFile, ReadMemory, WriteMemory };
    void Refill();
    void Flush();
    void UseBuffer(size_t size);
    void Reset() noexcept;
    [[noreturn]] void Fail(const std::string& what);

    Mode mode_ = Mode::Closed;
    int fd_ = -1;
    uint8_t* data_ = nullptr; // buffer_ or, when reading memory, memory_
    size_t pos_ = 0;
    size_t readEnd_ = 0;
    size_t writeEnd_ = 0;
    // Mapped apart from the heap: a large request there would first merge every small
    // block that a freed tree left behind.
    uint8_t* buffer_ = nullptr;
    size_t bufferSize_ = 0;
    std::string memory_;
};
