#pragma once
// Computes the SHA-1 of library files that have none, in the background: a bounded amount
// of one file at a time is read and hashed on a thread (a read may wait long for a busy
// disk, which the window must not), and each run hands over the last amount and starts the
// next. A file whose size or modification time changes while it is read is read again from
// its start.
#include "sharing/ContentHash.h"

#include <cstdint>
#include <future>
#include <string>
#include <vector>

class TSharedFile;

class tLibraryHasher {
public:
    static constexpr int64_t BufferBytes = 1 << 20;
    // What one read on the thread takes at most before the main thread hears of it.
    static constexpr int64_t BytesPerRead = 16 * BufferBytes;
    // The read buffer goes back once nothing has been read for this long.
    static constexpr double KeepBufferSeconds = 10;

    // One run of "HashFiles"; false when no file waits for its hash (or is being read).
    bool Run();
    // Files of the library that still wait for their hash.
    static size_t WaitingCount();
    // Back to the state of a new program run.
    void Reset();
    bool HoldsBuffer() const { return !buffer_.empty(); }
    // Waits for the read in flight, if any (its bytes are handed over by the next run).
    void WaitForRead();

private:
    TSharedFile* Current() const;
    bool StartNext();
    void StartRead();
    // The read in flight has ended: its bytes count, and the file ends or reads on.
    void TakeRead();
    bool Begin(TSharedFile& file);
    void Finish(TSharedFile& file);

    Sha1 sha_;
    std::vector<char> buffer_;
    static constexpr int64_t NoFile = INT64_MIN; // creation ids start above it
    int64_t fileId_ = NoFile;                    // creation id of the file being read
    std::string path_;
    int64_t size_ = 0;    // as the file was when the read began
    double modified_ = 0; // likewise
    int64_t offset_ = 0;
    double lastRead_ = 0; // date-time
    // Bytes read into buffer_ and added to sha_, -1 on an error; while it runs, only its
    // thread touches those two.
    std::future<int64_t> read_;
};

extern tLibraryHasher LibraryHasher;
