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
    TextFile();
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    void OpenRead(const std::string& path);
    void OpenWrite(const std::string& path); // creates or overwrites
    void OpenReadMemory(std::string data);
    void OpenWriteMemory();
    // Flushes; a written file is synced to disk before Close returns.
    void Close();
    void CloseQuietly() noexcept;
    bool IsOpen() const;
    std::string TakeMemory(); // the bytes written to a memory stream

    uint8_t GetChar();
    void PutChar(uint8_t c);

private:
    struct Impl;
    Impl* impl_;
};
