#pragma once
// The current uploads: admission of file requests, the round-robin send steps and the
// clearing of finished and stalled uploads.
#include "sharing/UploadAdmission.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class tConnectionUpload;
class tIncomingSocket;
struct UploadRequest;

// The exact answers to a file request.
inline constexpr std::string_view BusyResponse = "HTTP/1.1 503 SERVER BUSY\r\n\r\n";
inline constexpr std::string_view NotFoundResponse = "HTTP/1.1 404 NOT FOUND\r\n\r\n";
inline constexpr std::string_view RangeRefusedResponse =
    "HTTP/1.1 416 Requested Range Not Satisfiable\r\n\r\n";
// "HTTP/1.1 200 OK" with the range that follows.
std::string OkResponse(int32_t start, int32_t end, int32_t fileSize);

// How the file requests were answered since start, by reason.
struct UploadAnswerCounts {
    uint64_t admitted = 0;
    uint64_t notFound = 0;
    uint64_t rangeRefused = 0;   // 416: the range lies outside the file or is inverted
    uint64_t peerUploading = 0;  // 503: an upload to that address runs
    uint64_t slotsTaken = 0;     // 503: no slot for that kind of peer
    uint64_t bandwidthSpent = 0; // 503: we upload more than the allowance
};

class tPresentUploadConnections {
public:
    // Seconds without a successful send before an upload is freed.
    static constexpr double IdleSeconds = 40;

    tPresentUploadConnections() = default;
    ~tPresentUploadConnections();
    tPresentUploadConnections(const tPresentUploadConnections&) = delete;
    tPresentUploadConnections& operator=(const tPresentUploadConnections&) = delete;

    std::vector<tConnectionUpload*> Items; // in admission order
    int32_t SendCursor = 0;                // 1-based place of the upload served last
    UploadAnswerCounts Answers;
    uint64_t CompletedUploads = 0; // uploads that sent their whole range

    // Answers the request: 503 when it is not admitted, 404 when the index or the name is
    // not the library's, 416 when its range holds no byte of the file, else 200 and a new
    // upload. A request by hash names the library's file with that SHA-1, and index and name
    // do not count. True when the upload took the socket; false when the caller closes it.
    bool StartUpload(tIncomingSocket& socket, const std::string& peerAddress,
                     const UploadRequest& request);
    // The "UploadsSendData" process: the next upload's send step; false when that upload
    // waited for room in its socket.
    bool SendStep();
    // The "ClearIdleUploads" process.
    void ClearIdleUploads();
    // Frees the uploads from the last to the first.
    void FreeAllUploads();

    tConnectionUpload* FindByPeer(std::string_view peerAddress) const;

private:
    UploadVerdict Judge(const std::string& peerAddress, int32_t peerNetworkStatus) const;
    void Free(std::size_t place);
};

// True when a download connection of ours runs from that padded address; unset: none does.
extern std::function<bool(const std::string& paddedAddress)> IsDownloadingFrom;

// The program's upload list; none before start-up creates it.
extern tPresentUploadConnections* PresentUploadConnections;

// The start-up steps of the upload list, and the listening server's hand-over to it.
void StartUploadConnections();
void StopUploadConnections();
bool HandUploadRequest(tIncomingSocket& socket, const UploadRequest& request);
