#pragma once
// Reading samples of cache files and joining files, always through a bounded buffer so that
// no piece is ever held in memory whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads up to length bytes at offset; the number read, 0 on any error.
size_t ReadAt(const std::string& path, int64_t offset, char* buffer, size_t length);

// True when both files hold length bytes at their offsets; same tells whether they are equal.
bool ReadSamples(const std::string& a, int64_t aOffset, const std::string& b, int64_t bOffset,
                 size_t length, bool& same);

// A file that grows by ranges copied from other files. Closing without SyncAndClose leaves
// whatever was written unsynced.
class Sha1;

class PieceWriter {
public:
    static constexpr size_t BufferSize = 64 * 1024;

    PieceWriter();
    ~PieceWriter();
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    // Creates the file, or empties one that exists.
    bool Create(const std::string& path);
    // Opens an existing file to write after its end.
    bool OpenForAppend(const std::string& path);
    // Copies count bytes of source from offset to the end; false on any error, or when the
    // source holds fewer bytes.
    bool Append(const std::string& source, int64_t offset, int64_t count);
    // Cuts the file back to size bytes.
    bool Truncate(int64_t size);
    bool SyncAndClose();
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int64_t Size() const { return size_; }
    // Every byte appended from now on is added to the hash as well; none stops that.
    void HashInto(Sha1* hash) { hash_ = hash; }

private:
    bool Open(const std::string& path, int flags);

    Sha1* hash_ = nullptr;
    int fd_ = -1;
    int64_t size_ = 0;
    std::vector<char> buffer_;
};

// Appends the whole of source to target, which the writer keeps open for its sync. On
// failure target is cut back to its former size, so both files are as they were.
bool AppendWholeFile(PieceWriter& writer, const std::string& target, const std::string& source);
// Cuts an existing file back to size bytes.
bool CutFile(const std::string& path, int64_t size);

// A file held open: while it is held, no other file can have its inode, so a name that leads
// to the same inode still names this file.
class HeldFile {
public:
    HeldFile() = default;
    explicit HeldFile(const std::string& path);
    ~HeldFile();
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;

    bool IsOpen() const { return fd_ >= 0; }
    bool IsAt(const std::string& path) const;

private:
    int fd_ = -1;
};
// Renames without ever replacing what exists under the new name; false when something does.
bool RenameNoReplace(const std::string& from, const std::string& to);
