/*
 * Drives one HTTP fetch of a byte range by reacting to socket events. On connect a request goes
 * out; what comes back passes from the read loop through a header state machine to the body
 * handler, which queues it for the temporary file and decides whether to wait for the disk, go on
 * into the next piece, ask again or close. ConnState gates the read loop, and RangeStart plus the
 * bytes queued gives the next byte wanted, which ties requests, header checks and piece ends
 * together. Code on the read path holds a weak reference to alive_, because a call it makes may
 * free the object.
 */
#include "downloads/ConnectionDownload.h"

#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "core/UserIO.h"
#include "downloads/DPT_Download.h"
#include "downloads/Download.h"
#include "downloads/DownloadNode.h"
#include "downloads/DownloadRequest.h"
#include "downloads/DownloadResponse.h"
#include "downloads/PresentDownloadConnections.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/QueuedFileWriter.h"
#include "platform/Random.h"
#include "platform/TcpSocket.h"

#include <algorithm>
#include <array>

namespace {
constexpr size_t ReceiveBufferSize = 65536;
constexpr size_t FirstReadSize = 1024;
// Far above the headers of any servent.
constexpr int64_t MaxHeaderBytes = 16384;
constexpr double ShortRest = 6 * Clock::OneSecond;
constexpr double LongRest = 60 * Clock::OneSecond;
constexpr double BanRest = 5 * Clock::OneMinute;
// What the system may hold of the body between source and reader: what a source sends past
// the end of the last piece is lost, and stays this small.
constexpr int TransferBuffer = 128 * 1024;
// A connection stops reading while this much of its body waits for the disk and reads on
// once the writer is down to the lower mark: the source waits, and the memory stays small.
constexpr size_t MostQueued = 1 << 20;
constexpr size_t QueuedToReadOn = 256 * 1024;

// One buffer for every download connection: handlers never run at the same time.
std::array<char, ReceiveBufferSize> ReceiveBuffer;

// Brackets a socket handler for the event time accounting.
class EventScope {
public:
    explicit EventScope(BackgroundEvent index) : index_(index) {
        if (Background) Background->EventBegin(index_);
    }
    ~EventScope() {
        if (Background) Background->EventEnd(index_);
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    BackgroundEvent index_;
};

// Yields 0 when there is no source or its parent is no TDownload. TakeHeaders compares a stated
// total with this value, so such a connection refuses a range response that names a nonzero total.
int32_t FileSizeOfDownload(const TDownload_Node* source) {
    const auto* download = source ? dynamic_cast<const TDownload*>(source->Parent) : nullptr;
    return download ? download->FileSize : 0;
}

// A follow-up asks for the first byte that is still missing.
RequestFields FieldsOf(const tConnectionDownload& c) {
    RequestFields fields;
    fields.fileIndex = c.FileIndex;
    fields.nodeFileName = c.NodeFileName;
    fields.address = c.Address;
    fields.port = c.Port;
    // No range end is set among these fields, so the body may run past RangeEnd; ReadSize and
    // TakeBody do the cutting.
    fields.rangeStart = int32_t(c.NextByte());
    fields.fileSize = FileSizeOfDownload(c.Source);
    fields.sourceAgent = c.Source ? c.Source->UserAgent : std::string();
    fields.ownAgent = OwnUserAgent();
    return fields;
}
} // namespace

tConnectionDownload::tConnectionDownload(TDownload_Node* source, std::string tempFile,
                                         std::string nodeFileName, int32_t fileIndex,
                                         int32_t rangeEnd, int32_t rangeStart, int32_t port,
                                         std::string address)
    : FileIndex(fileIndex), NodeFileName(std::move(nodeFileName)), TempFile(std::move(tempFile)),
      Address(std::move(address)), Port(port), RangeStart(rangeStart), RangeEnd(rangeEnd),
      LastActivity(Now()), Source(source), list_(PresentDownloadConnections),
      alive_(std::make_shared<char>()) {
    // Joined before the early return below, so that a connection closed at birth is still in the
    // list that frees it.
    if (list_) list_->Items.push_back(this);
    if (LongestRequest(FieldsOf(*this)) > MaxRequestLength) {
        NotFound = true;
        ResultCode = ResultNotFound;
        ConnState = ConnClosed;
        return;
    }
    try {
        Socket = std::make_unique<TcpSocket>();
        // The handlers capture a bare this, so the destructor has to clear them before the object
        // goes.
        Socket->onConnect = [this] { OnConnect(); };
        Socket->onRead = [this] { OnRead(); };
        Socket->onDisconnect = [this] { OnDisconnect(); };
        Socket->onError = [this](int code) { OnError(code); };
        // Noted before Connect, so that an attempt that throws there still counts for the
        // address's pace.
        if (list_) list_->Pace.NoteRequest(Address, Now());
        Socket->Connect(UnpadAddress(Address), uint16_t(Port));
        Socket->LimitSystemBuffers(TransferBuffer);
    } catch (...) {
        // The exception ends here: a constructor that throws runs no destructor, and list_ would
        // keep a dangling pointer to this object.
        ResultCode = ResultSocketError;
        ConnState = ConnClosed;
    }
}

tConnectionDownload::~tConnectionDownload() {
    ConnState = ConnDestroying;
    // From here on every weak reference taken by a handler still on the stack reads as expired,
    // and the handler returns without touching a member.
    alive_.reset();
    if (Socket) {
        // Cleared before Close, so that closing cannot call back into an object half taken down.
        Socket->onConnect = nullptr;
        Socket->onRead = nullptr;
        Socket->onDisconnect = nullptr;
        Socket->onError = nullptr;
        Socket->Close();
        Socket.reset();
    }
    if (list_) std::erase(list_->Items, this);
    // The writer goes before the size is read, so that the bytes it still had queued are counted.
    piece_.reset();

    const int64_t size = FileExists(TempFile) ? FileSizeOf(TempFile) : 0;
    // Both ends are inclusive: 65536 to 131071 is 65536 bytes. For that range a file of 20000
    // bytes is deleted as too small, one of 30000 is kept as a shorter piece and one of 65537 is
    // deleted as too long. A complete probe of 1024 bytes stays although it is below
    // SmallestKeptPiece.
    const int64_t length = int64_t(RangeEnd) - RangeStart + 1;
    if ((size < length && size < SmallestKeptPiece) || size > length) DeleteFile(TempFile);
    // Received data outranks any code set earlier, so a source that delivered something and then
    // failed rests six seconds instead of sixty; only a ban overrides that.
    if (GotBody) ResultCode = ResultDataReceived;

    TDownload_Node* source = Source;
    if (!source) return;
    if (source->Connection == this) source->Connection = nullptr;
    const double now = Now();
    double rest =
        ResultCode == ResultBusy || ResultCode == ResultDataReceived ? ShortRest : LongRest;
    if (banned_) rest = BanRest;
    source->RetryAfter = now + rest;
    if (list_)
        source->RetryAfter = std::max(source->RetryAfter, list_->Pace.NextRequestTime(Address));
    // This comes last, since ConnectionEnded may delete the source. The size passed is the one
    // measured above, even when the file has just been deleted.
    if (DPTDownload)
        DPTDownload->ConnectionEnded(*source, RangeStart, NotFound, BytesWritten, size, TempFile,
                                     RangeEnd);
}

// AskAgain reuses the Variant drawn here, so all requests on one connection have the same form.
// ReadOn takes nothing until ConnState reaches ConnRequestSent.
void tConnectionDownload::OnConnect() {
    EventScope event(EV_SocketEvents);
    Variant = int(Random::Below(RequestVariantCount));
    Socket->SendText(BuildRequest(Variant, FieldsOf(*this)));
    ++Requests;
    LastActivity = Now();
    ParseState = ParseNothing;
    BytesWritten = 0;
    ConnState = ConnRequestSent;
}

// Resets what belongs to one response and leaves the piece alone, so the new request continues it:
// with RangeStart 1000 and 500 bytes queued it asks from byte 1500.
void tConnectionDownload::AskAgain() {
    ParseState = ParseNothing;
    headerText_.clear();
    headerBytes_ = 0;
    bodyLeft_ = -1;
    keepsOpen_ = false;
    Socket->SendText(BuildRequest(Variant, FieldsOf(*this)));
    ++Requests;
    LastActivity = Now();
}

void tConnectionDownload::OnDisconnect() {
    EventScope event(EV_SocketEvents);
    // Closing at once here would make Resume return early and drop the bytes in held_, so the
    // close is only remembered and Resume carries it out.
    if (waiting_ && ConnState == ConnRequestSent) {
        // What came before the close is taken once the writer has caught up.
        while (const size_t got = Socket->Receive(ReceiveBuffer.data(), ReceiveBufferSize))
            held_.append(ReceiveBuffer.data(), got);
        peerClosed_ = true;
        return;
    }
    ConnState = ConnClosed;
}

void tConnectionDownload::OnError(int code) {
    // Once body bytes have come the code is left alone, because the destructor reports
    // ResultDataReceived anyway.
    if (!GotBody) {
        if (code == SocketError::TimedOut)
            ResultCode = ResultConnectTimeout;
        else if (code == SocketError::ConnectionRefused)
            ResultCode = ResultRefused;
        else
            ResultCode = ResultSocketError;
    }
    ConnState = ConnClosed;
}

bool tConnectionDownload::IsBlockFetch() const {
    return Source && Source->ConnectionKind == ConnectionBlock;
}

// The first read takes the status line and headers; a block fetch then reads what comes, as
// its bytes may go on into the next piece; other fetches read only what their range lacks. No
// read goes past the end of the response.
size_t tConnectionDownload::ReadSize() const {
    if (ParseState == ParseNothing) return FirstReadSize;
    int64_t wanted = int64_t(ReceiveBufferSize);
    if (!IsBlockFetch()) wanted = std::min(wanted, int64_t(RangeEnd) + 1 - NextByte());
    if (ParseState == ParseBody && bodyLeft_ >= 0) wanted = std::min(wanted, bodyLeft_);
    // Zero tells ReadOn to stop; without the clamp a negative rest would turn into a huge size_t.
    return size_t(std::max<int64_t>(wanted, 0));
}

void tConnectionDownload::OnRead() {
    EventScope event(EV_DownloadData);
    // An event dropped here loses nothing, since Resume reads on by itself when the writer has
    // caught up.
    if (!waiting_) ReadOn();
}

// Reads until the socket gives less than was asked for, which means it has run dry for now.
// ParseChunk may free this object, so the weak reference is tested before the loop looks at
// ConnState again.
void tConnectionDownload::ReadOn() {
    const std::weak_ptr<char> alive = alive_;
    LastActivity = Now();
    while (ConnState == ConnRequestSent) {
        const size_t wanted = ReadSize();
        if (wanted == 0) break;
        const size_t got = Socket->Receive(ReceiveBuffer.data(), wanted);
        if (got > 0 && ConnState == ConnRequestSent) {
            const bool goOn = ParseChunk(std::string_view(ReceiveBuffer.data(), got));
            if (alive.expired() || !goOn) return;
        }
        if (got < wanted) break;
    }
}

void tConnectionDownload::OpenPiece() {
    piece_ = std::make_unique<QueuedFileWriter>(TempFile);
}

bool tConnectionDownload::PieceFailed() {
    if (!piece_->Failed()) return false;
    // The flag is set only when there is a UserIO to show the message, and it then covers later
    // pieces of the same connection too.
    if (piece_->CreateFailed() && !createFailureShown_ && UserIO) {
        createFailureShown_ = true;
        UserIO->Error("Error while creating cache file", "Cannot download file",
                      "Cannot create " + TempFile);
    }
    return true;
}

bool tConnectionDownload::WriteBody(const char* data, size_t size) {
    if (PieceFailed()) return false;
    piece_->Append(data, size);
    // Counts bytes queued, not bytes on disk, so NextByte runs ahead of the file. That is why a
    // complete piece still has to wait for the writer to close.
    fileSize_ += int64_t(size);
    BytesWritten += int32_t(size);
    GotBody = true;
    return true;
}

void tConnectionDownload::WaitForWriter(std::string_view rest, bool closePiece) {
    // Both members are set before the callback is handed over, so Resume finds them ready whenever
    // it runs.
    waiting_ = true;
    held_.assign(rest);
    if (!closePiece) {
        piece_->WhenQueuedAtMost(QueuedToReadOn, [this] { Resume(); });
        return;
    }
    piece_->Close([this] {
        // Asked before piece_ is reset, because PieceFailed reads it. A failed file must not reach
        // Resume: NextByte already counts the lost bytes, and TakeBody would treat the piece as
        // complete.
        const bool failed = PieceFailed();
        piece_.reset();
        if (failed && ConnState == ConnRequestSent) {
            // The disk failed: what it took stays a shorter piece.
            ConnState = ConnClosed;
            Socket->Close();
            return;
        }
        Resume();
    });
}

void tConnectionDownload::Resume() {
    EventScope event(EV_DownloadData);
    const std::weak_ptr<char> alive = alive_;
    waiting_ = false;
    if (ConnState != ConnRequestSent) return;
    // Emptied before TakeBody runs, as that may wait for the writer again and fill held_ anew.
    // TakeBody is called even with nothing held, because a piece that has just closed still has to
    // be followed by the next one or end the fetch.
    const std::string held = std::exchange(held_, std::string());
    if (TakeBody(held) && !alive.expired()) ReadOn();
    // A source that closed meanwhile has no disconnect left to report.
    if (alive.expired() || waiting_ || !peerClosed_) return;
    if (ConnState == ConnRequestSent) ConnState = ConnClosed;
}

bool tConnectionDownload::Settled() const {
    return !piece_ || piece_->Closed();
}

void tConnectionDownload::Settle() {
    // With the state set first, a Resume still to come returns without reading or taking more
    // body.
    ConnState = ConnClosed;
    if (Socket) Socket->Close();
    if (piece_) piece_->Close();
}

bool tConnectionDownload::ParseChunk(std::string_view chunk) {
    const std::weak_ptr<char> alive = alive_;
    GotResponse = true;
    LastActivity = Now();
    ResponseKind status = ResponseKind::Other;
    // The status is judged only on the first chunk of a response. AskAgain returns to
    // ParseNothing, so each follow-up answer is judged afresh.
    if (ParseState == ParseNothing) {
        const std::string agent = ResponseServerAgent(chunk);
        if (!agent.empty() && Source) {
            Source->UserAgent = agent;
            // Searching back from position 0 can match only at the start, so an agent that merely
            // contains the text does not count.
            if (list_) list_->Pace.NoteServer(Address, agent.rfind("Vandrel", 0) == 0);
        }
        const std::string statusText = ResponseStatusText(chunk);
        status = ClassifyStatus(statusText);
        if (status == ResponseKind::NotFound) {
            ResultCode = ResultNotFound;
            NotFound = true;
            Socket->Close();
            return false;
        }
    }
    if (!piece_) OpenPiece();

    size_t headerEnd = 0;
    if (ParseState != ParseBody) {
        if (ParseState == ParseNothing && status == ResponseKind::Accepted) ParseState = 1;
        size_t i = 0;
        // The headers end at the first empty line: CR LF CR LF.
        while (i < chunk.size() && ParseState >= 1 && ParseState < ParseBody) {
            const char c = chunk[i++];
            // CR LF CR LF walks through 1, 2, 3, 4 to ParseBody, and any other byte falls back to
            // 1. ParseState outlives the call, so an empty line split between two reads is still
            // found.
            switch (ParseState) {
            case 1:
                ParseState = c == '\r' ? 2 : 1;
                break;
            case 2:
                ParseState = c == '\n' ? 3 : 1;
                break;
            case 3:
                ParseState = c == '\r' ? 4 : 1;
                break;
            default:
                ParseState = c == '\n' ? ParseBody : 1;
                break;
            }
        }
        headerBytes_ += int64_t(i);
        if (headerBytes_ <= MaxHeaderBytes) headerText_.append(chunk.substr(0, i));
        // One read may hold both headers and body: with 300 header bytes in a chunk of 1024, the
        // other 724 go to TakeBody.
        headerEnd = i;
        if (ParseState == ParseBody && !TakeHeaders()) {
            // Bytes for another place than asked for: none of them is written.
            ConnState = ConnClosed;
            ResultCode = ResultBadResponse;
            Socket->Close();
            return false;
        }
    }
    if (ParseState == ParseBody) return TakeBody(chunk.substr(headerEnd)) && !alive.expired();

    // A peer that streams header bytes without end would hold the connection for ever.
    if (headerBytes_ > MaxHeaderBytes) {
        ConnState = ConnClosed;
        ResultCode = ResultBadResponse;
        Socket->Close();
        return false;
    }
    // Still ParseNothing here means that the status was neither accepted nor "not found", so no
    // body of this response is wanted.
    if (ParseState == ParseNothing) {
        ConnState = ConnClosed;
        if (status == ResponseKind::Banned) {
            banned_ = true;
            if (list_) list_->Pace.NoteBanned(Address, Now());
        }
        ResultCode = status == ResponseKind::Busy ? ResultBusy : ResultBadResponse;
        Socket->Close();
        return false;
    }
    return true;
}

bool tConnectionDownload::TakeHeaders() {
    const ResponseHeaders headers = ParseResponseHeaders(headerText_);
    keepsOpen_ = headers.KeepsOpen();
    bodyLeft_ = headers.contentLength;
    if (headers.hasRange) {
        const int64_t total = FileSizeOfDownload(Source);
        // The body is appended at NextByte, so a range that starts elsewhere would put every byte
        // in the wrong place. A stated total that differs from the download's size points to
        // another file.
        if (!headers.rangeValid || headers.rangeStart != NextByte() ||
            (headers.rangeTotal >= 0 && headers.rangeTotal != total))
            return false;
        // A range of 1000 to 1999 allows 1000 bytes: a missing content length or one of 5000
        // becomes 1000, while one of 600 stays.
        const int64_t length = headers.rangeEnd - headers.rangeStart + 1;
        if (bodyLeft_ < 0 || bodyLeft_ > length) bodyLeft_ = length;
    }
    // Without a length the body ends only with the connection.
    if (bodyLeft_ < 0) keepsOpen_ = false;
    return true;
}

bool tConnectionDownload::TakeBody(std::string_view bytes) {
    const std::weak_ptr<char> alive = alive_;
    // Each pass takes what belongs to the current piece and then decides how to go on. Another
    // pass follows only when GoOnToNextPiece has moved the range and bytes are left over.
    for (;;) {
        const bool block = IsBlockFetch();
        // With 700 bytes here, 600 left in the response and 200 left in the piece, a block fetch
        // takes 200 and any other fetch 600.
        size_t take = bytes.size();
        if (bodyLeft_ >= 0) take = std::min(take, size_t(bodyLeft_));
        // A block fetch writes no byte past its piece: the rest belongs to the next one.
        if (block) take = std::min(take, size_t(std::max<int64_t>(RangeEnd + 1 - NextByte(), 0)));
        if (take > 0) {
            if (!piece_) OpenPiece();
            // WriteBody leaves BytesWritten unchanged when it refuses, so the driver is then told
            // of 0 bytes.
            const int32_t before = BytesWritten;
            const bool written = WriteBody(bytes.data(), take);
            if (bodyLeft_ >= 0) bodyLeft_ -= int64_t(take);
            if (DPTDownload && Source) DPTDownload->AccountBytes(*Source, BytesWritten - before);
            if (alive.expired()) return false;
            if (!written) {
                // The disk is full or failing: what was written stays a shorter piece.
                ConnState = ConnClosed;
                Socket->Close();
                return false;
            }
            bytes.remove_prefix(take);
        }
        const bool pieceComplete = NextByte() > RangeEnd;
        if (pieceComplete && piece_) {
            // The piece is merged, or the next one begun, once its file holds every byte.
            WaitForWriter(bytes, true);
            return false;
        }
        // Reached only with the file closed, usually on the pass that Resume starts, so the driver
        // can merge it.
        if (pieceComplete && !(block && GoOnToNextPiece())) {
            ParseState = ParseRangeComplete;
            Socket->Close();
            return false;
        }
        // The response has ended before the piece did, or exactly where a new piece begins. A
        // source that keeps the connection open is asked for the rest.
        if (bodyLeft_ == 0) {
            if (!keepsOpen_) {
                // The source ends the connection after this answer.
                ConnState = ConnClosed;
                Socket->Close();
                return false;
            }
            AskAgain();
            return true;
        }
        // Tested last, so that a finished piece or response is dealt with before the reads pause.
        if (piece_ && piece_->Queued() > MostQueued) {
            WaitForWriter(bytes, false);
            return false;
        }
        if (bytes.empty() || !pieceComplete) return true;
    }
}

bool tConnectionDownload::GoOnToNextPiece() {
    if ((bodyLeft_ == 0 && !keepsOpen_) || !DPTDownload || !Source) return false;
    const int32_t next = RangeEnd + 1;
    int32_t nextEnd = -1;
    std::string nextFile;
    // The claim comes before the report: if it is refused, the members still describe the finished
    // piece and the destructor reports it. Reporting first would hand over the same piece twice.
    if (!DPTDownload->ClaimNextPiece(*Source, next, nextEnd, nextFile)) return false;
    const int64_t size = FileExists(TempFile) ? FileSizeOf(TempFile) : 0;
    DPTDownload->PieceFetched(*Source, RangeStart, BytesWritten, size, TempFile, RangeEnd);
    RangeStart = next;
    RangeEnd = nextEnd;
    TempFile = std::move(nextFile);
    BytesWritten = 0;
    // Zeroed together with the move of RangeStart, so NextByte does not jump: 0 plus 65536 bytes
    // becomes 65536 plus 0, and the body streams on without a gap.
    fileSize_ = 0;
    ++PiecesStreamed;
    return true;
}
