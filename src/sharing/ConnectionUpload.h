#pragma once
// One admitted file request: streams a byte range of a library file to the peer in small
// chunks, one chunk per send step, through the socket's bounded send. The file is read ahead
// on a thread, half a megabyte at a time: a read from a busy disk may wait for tens of
// milliseconds, which the event loop must not.
#include "gnutella/IncomingSocket.h"
#include "gnutella/SpeedStatistics.h"

#include <array>
#include <cstdint>
#include <future>
#include <string>

class TSharedFile;

class tConnectionUpload final : public tUploadSocketOwner {
public:
    static constexpr int32_t BufferSize = 32768;
    static constexpr int32_t FastChunk = 16384;
    static constexpr int32_t SlowChunk = 8192;
    static constexpr int32_t BackoffStep = 100;
    static constexpr int32_t MaxBackoff = 16284;
    // Whatever the back-off, a chunk keeps at least this size.
    static constexpr int32_t MinChunk = 100;

    enum : uint8_t { Sending = 0, Complete = 1, Stopped = 2 };

    // Takes the socket: its Upload refers to this upload from now on.
    tConnectionUpload(tIncomingSocket& socket, std::string peerAddress, uint32_t fileIndex,
                      int32_t rangeStart, int32_t rangeEnd);
    // Reports the bytes sent to the node cache and closes the socket if it is still there.
    ~tConnectionUpload();
    tConnectionUpload(const tConnectionUpload&) = delete;
    tConnectionUpload& operator=(const tConnectionUpload&) = delete;

    tSpeedStatistics UploadSpeed;
    double LastActivity = 0;
    std::array<char, BufferSize> Buffer;
    int32_t BufferCount = 0;
    int32_t BufferStart = 0;
    int32_t LastSent = 0;
    int32_t Backoff = 0;
    int32_t RangeEnd = 0;
    uint8_t StopState = Sending;
    uint32_t FileIndex = 0;
    tIncomingSocket* Socket = nullptr;
    std::string PeerAddress; // padded
    int32_t RangeStart = 0;

    // One send step: refill the buffer when needed, then offer one chunk to the socket. False
    // when the socket had no room: nothing was offered.
    bool SendData();
    // Bytes that reached the socket so far.
    int64_t BytesSent() const { return int64_t(LastSent) - RangeStart + 1; }

    void StopRequest(bool socketGone) override;

private:
    // Bytes of the file read on the thread, and whether it might be served by then.
    struct FileBytes {
        int64_t offset = 0;
        std::string bytes;
        bool mayServe = true;
        bool failed = false;
    };

    // The library file of FileIndex; none when it left the library.
    TSharedFile* File();
    // The buffer from the bytes read ahead; false while they are still being read.
    bool Refill(const TSharedFile& file);
    void ReadAhead(const TSharedFile& file, int64_t offset);
    int32_t ChunkSize() const;

    TSharedFile* file_ = nullptr;
    int64_t fileLibraryId_ = INT64_MIN;
    uint64_t fileVersion_ = 0;
    bool waitingForRoom_ = false;
    FileBytes block_;              // read last
    std::future<FileBytes> ahead_; // the next, being read
};
