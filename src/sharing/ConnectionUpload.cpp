#include "sharing/ConnectionUpload.h"

#include "core/Branches.h"
#include "core/ProgramClock.h"
#include "gnutella/NodeManager.h"
#include "platform/DiskSync.h"
#include "platform/Files.h"
#include "platform/TcpSocket.h"
#include "sharing/DPT_Share.h"
#include "sharing/SharedFileLst.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace {
constexpr int UploadSystemBuffer = 128 * 1024;
constexpr int64_t ReadAheadBytes = 512 * 1024;
} // namespace

tConnectionUpload::tConnectionUpload(tIncomingSocket& socket, std::string peerAddress,
                                     uint32_t fileIndex, int32_t rangeStart, int32_t rangeEnd)
    : LastActivity(Now()), BufferStart(rangeStart), LastSent(rangeStart - 1), RangeEnd(rangeEnd),
      FileIndex(fileIndex), Socket(&socket), PeerAddress(std::move(peerAddress)),
      RangeStart(rangeStart) {
    socket.Upload = this;
    // Bytes that the peer will not take when it stops reading are counted as uploaded; the
    // system's share of them stays small.
    if (socket.Socket) socket.Socket->LimitSystemBuffers(UploadSystemBuffer);
}

tConnectionUpload::~tConnectionUpload() {
    NodeManager.ReportUploadTo(PeerAddress, double(std::max<int64_t>(BytesSent(), 0)));
    if (tIncomingSocket* socket = std::exchange(Socket, nullptr)) {
        socket->Upload = nullptr;
        socket->Close();
    }
}

void tConnectionUpload::StopRequest(bool socketGone) {
    StopState = Stopped;
    if (socketGone) Socket = nullptr;
}

// A file leaves the library only with a new library version, so the file found last
// stays valid while the version does.
TSharedFile* tConnectionUpload::File() {
    const TSharedFileLst* library = Branches.library;
    if (!library) return nullptr;
    if (library->CreationId != fileLibraryId_ || library->LibraryVersion() != fileVersion_) {
        file_ = library->FindFileByIndex(FileIndex);
        fileLibraryId_ = library->CreationId;
        fileVersion_ = library->LibraryVersion();
    }
    return file_;
}

void tConnectionUpload::ReadAhead(const TSharedFile& file, int64_t offset) {
    const int64_t count = std::min(ReadAheadBytes, int64_t(RangeEnd) + 1 - offset);
    if (count <= 0 || !DPTShare) return;
    ahead_ =
        OnDiskThread([path = file.FullPath(), offset, count, mayServe = DPTShare->ServeCheck()] {
            FileBytes read;
            read.offset = offset;
            read.mayServe = mayServe(path);
            if (!read.mayServe) return read;
            read.bytes.resize(size_t(count));
            const int64_t got = ReadFileAt(path, offset, read.bytes.data(), read.bytes.size());
            read.failed = got <= 0;
            read.bytes.resize(size_t(std::max<int64_t>(got, 0)));
            return read;
        });
}

bool tConnectionUpload::Refill(const TSharedFile& file) {
    const int64_t next = int64_t(LastSent) + 1;
    const auto holds = [next](const FileBytes& read) {
        return next >= read.offset && next < read.offset + int64_t(read.bytes.size());
    };
    if (!holds(block_)) {
        if (block_.failed) return true; // a file that cannot be read stalls until it is idle
        if (!ahead_.valid()) ReadAhead(file, next);
        if (!ahead_.valid() ||
            ahead_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
        block_ = ahead_.get();
        if (!block_.mayServe) {
            StopState = Stopped;
            return true;
        }
        if (!holds(block_)) return true;
        // The next bytes are read while these are sent.
        ReadAhead(file, block_.offset + int64_t(block_.bytes.size()));
    }
    const int64_t count =
        std::min<int64_t>(BufferSize, block_.offset + int64_t(block_.bytes.size()) - next);
    std::memcpy(Buffer.data(), block_.bytes.data() + (next - block_.offset), size_t(count));
    BufferStart = int32_t(next);
    BufferCount = int32_t(count);
    return true;
}

int32_t tConnectionUpload::ChunkSize() const {
    const int32_t base =
        DownloadMeter.RecentRate() > UploadMeter.RecentRate() ? FastChunk : SlowChunk;
    const int64_t next = int64_t(LastSent) + 1;
    const int64_t inBuffer = int64_t(BufferStart) + BufferCount - next;
    // Nothing beyond the range the peer asked for.
    const int64_t inRange = int64_t(RangeEnd) + 1 - next;
    return int32_t(std::min({int64_t(std::max(base - Backoff, MinChunk)), inBuffer, inRange}));
}

bool tConnectionUpload::SendData() {
    if (StopState != Sending) return true;
    // A full socket backs the chunk off once, then waits for room: trying at every step would
    // drive the chunk down to its floor while the system drains what it holds.
    if (Socket && Socket->Socket && Socket->Socket->PendingOutput() >= TcpSocket::SendLimit) {
        if (!std::exchange(waitingForRoom_, true))
            Backoff = std::min(Backoff + BackoffStep, MaxBackoff);
        return false;
    }
    waitingForRoom_ = false;
    const int64_t next = int64_t(LastSent) + 1;
    if (BufferCount == 0 || int64_t(BufferStart) + BufferCount <= next) {
        TSharedFile* file = File();
        if (!file || !DPTShare) {
            StopState = Stopped;
            return true;
        }
        // Waiting for the disk is work: the step comes again at once.
        if (!Refill(*file) || StopState != Sending) return true;
    }
    if (LastSent >= int64_t(BufferStart) + BufferCount) return true;

    const int32_t chunk = ChunkSize();
    std::size_t sent = 0;
    if (chunk > 0 && Socket && Socket->Socket)
        sent = Socket->Socket->Send(Buffer.data() + (next - BufferStart), std::size_t(chunk));
    if (sent > 0) {
        LastActivity = Now();
        if (Backoff > 0) Backoff -= BackoffStep;
        LastSent += int32_t(sent);
        UploadSpeed.Add(double(sent));
        UploadMeter.Add(double(sent));
        if (TSharedFile* file = File())
            file->UploadedBytes = int32_t(uint32_t(file->UploadedBytes) + uint32_t(sent));
    } else {
        Backoff = std::min(Backoff + BackoffStep, MaxBackoff);
    }
    if (LastSent >= RangeEnd) StopState = Complete;
    return true;
}
