#pragma once
// One outgoing HTTP connection that fetches one byte range of a file from one source into a
// temporary file of its own, and reports the outcome to the driver when it is freed. The
// source (a TDownload_Node) owns it; the connection list frees it once it is closed or idle.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QueuedFileWriter;
class TcpSocket;
class TDownload_Node;
class tPresentDownloadConnections;

enum DownloadConnState : uint8_t {
    ConnConnecting = 1,
    ConnRequestSent = 4,
    ConnClosed = 6,
    ConnDestroying = 7
};

enum DownloadParseState : uint8_t {
    ParseNothing = 0, // 1-4: inside the response headers
    ParseBody = 5,
    ParseRangeComplete = 6
};

enum DownloadResultCode : uint8_t {
    ResultNone = 0,
    ResultBusy = 1,
    ResultNotFound = 2,
    ResultConnectTimeout = 3,
    ResultIdle = 4,
    ResultDataReceived = 5,
    ResultBadResponse = 6,
    ResultRefused = 7,
    ResultSocketError = 8
};

class tConnectionDownload {
public:
    // Below this an incomplete piece is not kept.
    static constexpr int64_t SmallestKeptPiece = 24576;

    // Joins the program's connection list and connects. A request that would not fit in
    // MaxRequestLength is never sent: the connection is closed at once as if the source had
    // answered "not found", so that the driver drops the source.
    tConnectionDownload(TDownload_Node* source, std::string tempFile, std::string nodeFileName,
                        int32_t fileIndex, int32_t rangeEnd, int32_t rangeStart, int32_t port,
                        std::string address);
    // Leaves the list, keeps or deletes the temporary file, sets the source's rest and
    // reports to the driver. Unless Settled(), first writes what the temporary file still
    // has queued.
    ~tConnectionDownload();
    tConnectionDownload(const tConnectionDownload&) = delete;
    tConnectionDownload& operator=(const tConnectionDownload&) = delete;

    int32_t FileIndex;
    std::string NodeFileName;
    std::string TempFile;
    std::string Address; // padded form
    int32_t Port;
    int32_t RangeStart;
    int32_t RangeEnd; // inclusive
    std::unique_ptr<TcpSocket> Socket;
    double LastActivity;
    uint8_t ParseState = ParseNothing;
    int32_t BytesWritten = 0;
    bool NotFound = false;
    bool GotResponse = false;
    uint8_t ConnState = ConnConnecting;
    TDownload_Node* Source;
    uint8_t ResultCode = ResultNone;
    bool GotBody = false;
    // The request form sent (0-9); -1 before the connect.
    int Variant = -1;
    // Requests sent on this connection: follow-ups where the source keeps it open.
    int Requests = 0;
    // Pieces completed and merged while the connection went on into the next one.
    int PiecesStreamed = 0;
    // The first byte of the current piece not yet written.
    int64_t NextByte() const { return int64_t(RangeStart) + fileSize_; }
    // The temporary file holds every byte handed to it and is closed: freeing the
    // connection waits for no disk.
    bool Settled() const;
    // Closes the socket and the temporary file, so that the connection settles.
    void Settle();

private:
    void OnConnect();
    void OnRead();
    void OnDisconnect();
    void OnError(int code);
    // False when the read must stop.
    bool ParseChunk(std::string_view chunk);
    // What the header lines say; false for a response that must be refused.
    bool TakeHeaders();
    // Body bytes of the current response; false when the read must stop.
    bool TakeBody(std::string_view bytes);
    // A block fetch whose piece is complete goes on into the next missing range when that
    // begins at the next byte and the source still sends or keeps the connection open.
    bool GoOnToNextPiece();
    // The next request on a connection that the source keeps open.
    void AskAgain();
    void ReadOn();
    void OpenPiece();
    // True once the temporary file failed; a file that could not be created is reported.
    bool PieceFailed();
    // Hands bytes to the temporary file's writer; false once that failed.
    bool WriteBody(const char* data, size_t size);
    // Stops reading until the writer has caught up, keeping the bytes not yet taken.
    void WaitForWriter(std::string_view rest, bool closePiece);
    void Resume();
    size_t ReadSize() const;
    bool IsBlockFetch() const;

    tPresentDownloadConnections* list_;       // the list that was current at creation
    int64_t fileSize_ = 0;                    // bytes in the temporary file
    bool banned_ = false;                     // answered 429
    int64_t headerBytes_ = 0;                 // response header bytes read so far
    std::string headerText_;                  // the current response's status and header lines
    int64_t bodyLeft_ = -1;                   // body bytes still to come; -1: until the close
    bool keepsOpen_ = false;                  // the source keeps the connection for another request
    std::unique_ptr<QueuedFileWriter> piece_; // the temporary file being written
    bool waiting_ = false;                    // for the writer: nothing is read meanwhile
    bool peerClosed_ = false;                 // the source closed while the reads waited
    std::string held_;                        // body bytes read and not yet taken
    bool createFailureShown_ = false;
    // Expires with the object, so that a handler that led to its destruction stops.
    std::shared_ptr<char> alive_;
};
