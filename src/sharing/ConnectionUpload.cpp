#include "sharing/ConnectionUpload.h"

#include "core/Branches.h"
#include "core/ProgramClock.h"
#include "gnutella/NodeManager.h"
#include "platform/Files.h"
#include "platform/TcpSocket.h"
#include "sharing/DPT_Share.h"
#include "sharing/SharedFileLst.h"

#include <algorithm>
#include <utility>

namespace {
constexpr int UploadSystemBuffer = 128 * 1024;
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

void tConnectionUpload::Refill(const TSharedFile& file) {
    const int32_t next = LastSent + 1;
    const int64_t count = ReadFileAt(file.FullPath(), next, Buffer.data(), Buffer.size());
    if (count < 0) return;
    BufferStart = next;
    BufferCount = int32_t(count);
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
        if (!file || !(DPTShare && DPTShare->MayServe(file->FullPath()))) {
            StopState = Stopped;
            return true;
        }
        Refill(*file);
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
