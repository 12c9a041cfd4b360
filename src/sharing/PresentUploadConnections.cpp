/*
 * Decides whether a peer's request becomes an upload, answers it, and owns the running uploads
 * until they are freed. HandUploadRequest passes a request to StartUpload, which judges admission,
 * finds the file, checks the range and then adds an upload to Items, or sends a refusal at the
 * first test that fails. SendStep later moves the uploads on one at a time, and ClearIdleUploads
 * removes those that have stopped or gone quiet. Both depend on Items, which Judge also reads to
 * count the uploads and to find a peer that already has one.
 */
#include "sharing/PresentUploadConnections.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "gnutella/DPT_Node.h"
#include "gnutella/IncomingSocket.h"
#include "gnutella/NodeLst.h"
#include "gnutella/SpeedStatistics.h"
#include "gnutella/UploadRequest.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/TcpSocket.h"
#include "sharing/ConnectionUpload.h"
#include "sharing/DPT_Share.h"
#include "sharing/SharedFileLst.h"
#include "sharing/UploadAdmission.h"
#include "sharing/UploadName.h"
#include "web/DataVandrel.h"
#include "web/NetworkStatus.h"

#include <algorithm>
#include <utility>

tPresentUploadConnections* PresentUploadConnections = nullptr;
// May stay unbound; Judge then counts no peer as a partner.
std::function<bool(const std::string& paddedAddress)> IsDownloadingFrom;

namespace {
bool Running() {
    return ApplicationState == ApplicationStates::Running;
}

// Returns a reference so that the caller raises the counter in place. Call it for refusals only:
// an admitted verdict would fall into the default and count as spent bandwidth.
uint64_t& RefusalCount(UploadAnswerCounts& counts, UploadVerdict verdict) {
    switch (verdict) {
    case UploadVerdict::PeerUploading:
        return counts.peerUploading;
    case UploadVerdict::SlotsTaken:
        return counts.slotsTaken;
    default:
        return counts.bandwidthSpent;
    }
}

const char* RefusalText(UploadVerdict verdict) {
    switch (verdict) {
    case UploadVerdict::PeerUploading:
        return "the peer has an upload running";
    case UploadVerdict::SlotsTaken:
        return "every upload slot is taken";
    default:
        return "the upload bandwidth is spent";
    }
}

void LogUpload(const std::string& peer, int32_t fileIndex, const std::string& what) {
    LogInfo(LogArea::Uploads, "upload of file " + std::to_string(fileIndex) + " to " +
                                  UnpadAddress(peer) + ": " + what);
}

// Without a socket the text is dropped silently, while the caller's counts and log entries stand.
void Answer(tIncomingSocket& socket, std::string_view text) {
    if (socket.Socket) socket.Socket->SendText(text);
}
} // namespace

std::string OkResponse(int32_t start, int32_t end, int32_t fileSize) {
    return "HTTP/1.1 200 OK\r\nServer: Vandrel 3.3\r\nAccept-Ranges: bytes\r\nContent-Range: "
           "bytes=" +
           std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(fileSize) +
           "\r\n\r\n";
}

tPresentUploadConnections::~tPresentUploadConnections() {
    FreeAllUploads();
}

// Compares the text exactly, so the address must be written in the same padded form that
// StartUpload stored.
tConnectionUpload* tPresentUploadConnections::FindByPeer(std::string_view peerAddress) const {
    const auto found = std::find_if(Items.begin(), Items.end(), [&](const tConnectionUpload* u) {
        return u->PeerAddress == peerAddress;
    });
    return found == Items.end() ? nullptr : *found;
}

// Gathers the facts for JudgeUpload and changes nothing itself. A missing root or node list gives
// 0 for its values. The new request is not in Items yet, so currentUploads counts only the others.
UploadVerdict tPresentUploadConnections::Judge(const std::string& peerAddress,
                                               int32_t peerNetworkStatus) const {
    UploadAdmissionFacts facts;
    facts.peerUploading = FindByPeer(peerAddress) != nullptr;
    facts.partner = IsDownloadingFrom && IsDownloadingFrom(peerAddress);
    facts.peerNetworkStatus = PlausibleNetworkStatus(peerNetworkStatus);
    facts.ownNetworkStatus = Branches.root ? Branches.root->NetworkStatus : 0;
    facts.peerScore = DPTNode.GetScoreOf(peerAddress);
    facts.averageScore = Branches.nodes ? Branches.nodes->AverageScore : 0;
    facts.currentUploads = int(Items.size());
    facts.downloadRate = DownloadMeter.RecentRate();
    facts.uploadRate = UploadMeter.RecentRate();
    return JudgeUpload(facts);
}

namespace {
// The last byte to send: a range that ends beyond the file ends with it. None when the range
// holds no byte of the file.
std::optional<int32_t> RangeEnd(const UploadRequest& request, int32_t fileSize) {
    // Byte positions are inclusive: a file of 1000 bytes ends at 999. A request for 900-2000 is
    // cut to 900-999, one that starts at 1000 is refused, and 500 without an end runs to 999.
    const int32_t last = fileSize - 1;
    if (!request.hasRange) return last;
    if (request.rangeTooLarge || request.rangeStart < 0 || request.rangeStart > last)
        return std::nullopt;
    const int32_t end = std::min(request.rangeEnd.value_or(last), last);
    // Catches a reversed range such as 500-400, which the start test lets through.
    if (end < request.rangeStart) return std::nullopt;
    return end;
}
} // namespace

bool tPresentUploadConnections::StartUpload(tIncomingSocket& socket, const std::string& peerAddress,
                                            const UploadRequest& request) {
    // Admission comes before the file lookup, so a refused peer gets the busy answer even when the
    // file does not exist.
    const UploadVerdict verdict = Judge(peerAddress, request.peerNetworkStatus);
    if (verdict != UploadVerdict::Admitted) {
        ++RefusalCount(Answers, verdict);
        LogUpload(peerAddress, request.fileIndex,
                  std::string("refused (503), ") + RefusalText(verdict));
        Answer(socket, BusyResponse);
        return false;
    }
    // The hash, or else the index, picks the file; by index the name must be one of that
    // file's names. Only library files are ever served, and none through a link that leads
    // out of the shares.
    const TSharedFileLst* library = Branches.library;
    // A hash that finds nothing does not fall back to the index. Indexes of 0 or below are not
    // looked up, since the cast would turn a negative one into a large unsigned number.
    const TSharedFile* file = nullptr;
    if (library && request.byHash)
        file = library->FindFileByHash(request.sha1);
    else if (library && request.fileIndex > 0)
        file = library->FindFileByIndex(uint32_t(request.fileIndex));
    // A hash already identifies the content, so the requested name matters only for a lookup by
    // index, where a mismatch ends as not found.
    if (file && !request.byHash && !RequestedNameMatches(*file, request.fileName)) file = nullptr;
    // The null test must stay first: without a library, file is null too, and the later tests
    // dereference both. With no DPTShare nothing is served.
    if (!file || !library->MayOffer(*file) || !(DPTShare && DPTShare->MayServe(file->FullPath()))) {
        ++Answers.notFound;
        LogUpload(peerAddress, request.fileIndex,
                  "refused (404), no such file: " + request.fileName);
        Answer(socket, NotFoundResponse);
        return false;
    }
    const std::optional<int32_t> rangeEnd = RangeEnd(request, file->FileSize);
    if (!rangeEnd) {
        ++Answers.rangeRefused;
        LogUpload(peerAddress, request.fileIndex, "refused (416), range outside the file");
        Answer(socket, RangeRefusedResponse);
        return false;
    }
    ++Answers.admitted;
    LogUpload(peerAddress, request.fileIndex,
              "serving " + std::string(file->FileName()) + " bytes " +
                  std::to_string(request.rangeStart) + "-" + std::to_string(*rangeEnd));
    // The header goes to the socket before the upload joins Items, so the file bytes that SendStep
    // sends come after it.
    Answer(socket, OkResponse(request.rangeStart, *rangeEnd, file->FileSize));
    // Items owns the upload from here on; Free deletes it.
    Items.push_back(
        new tConnectionUpload(socket, peerAddress, file->FileIndex, request.rangeStart, *rangeEnd));
    RequestSlice();
    return true;
}

bool tPresentUploadConnections::SendStep() {
    if (!Running()) return true;
    // SendCursor counts from 1 and moves on before each step, so uploads take turns: with three,
    // it runs 1, 2, 3 and back to 1. This also brings it back into range after uploads were
    // removed.
    if (++SendCursor > int32_t(Items.size())) SendCursor = 1;
    // With no uploads the cursor is 1 and the size 0, so the step returns true without touching
    // Items.
    return SendCursor > int32_t(Items.size()) || Items[std::size_t(SendCursor - 1)]->SendData();
}

void tPresentUploadConnections::ClearIdleUploads() {
    const double idle = IdleSeconds * Clock::OneSecond;
    // Runs from the back because Free erases the entry, which shifts only places already visited.
    for (std::size_t i = Items.size(); i-- > 0;) {
        // Guards the index in case a Free shortened the list by more than its own entry.
        if (i >= Items.size()) continue;
        const tConnectionUpload& upload = *Items[i];
        // Once the program is no longer running, every upload goes, however recent its activity.
        if (!Running() || upload.StopState != tConnectionUpload::Sending ||
            Now() - upload.LastActivity > idle)
            Free(i);
    }
}

// Place must be a valid index into Items. The completion is counted before the delete, while
// StopState can still be read, and the entry leaves Items first so that nothing run by the
// destructor finds a dying upload there.
void tPresentUploadConnections::Free(std::size_t place) {
    tConnectionUpload* upload = Items[place];
    if (upload->StopState == tConnectionUpload::Complete) ++CompletedUploads;
    Items.erase(Items.begin() + std::ptrdiff_t(place));
    delete upload;
}

// Reads the size anew each round, so it still ends correctly if a Free removes further entries.
void tPresentUploadConnections::FreeAllUploads() {
    while (!Items.empty())
        Free(Items.size() - 1);
}

// A second call keeps the existing object and its uploads.
void StartUploadConnections() {
    if (!PresentUploadConnections) PresentUploadConnections = new tPresentUploadConnections;
}

void StopUploadConnections() {
    // The global is null before the destructor frees the uploads, so code reached from there sees
    // no upload list; a repeated stop deletes null, which does nothing.
    delete std::exchange(PresentUploadConnections, nullptr);
}

// False has two meanings: without an upload list nothing was answered, while a refusal by
// StartUpload has already passed its response to Answer.
bool HandUploadRequest(tIncomingSocket& socket, const UploadRequest& request) {
    if (!PresentUploadConnections) return false;
    return PresentUploadConnections->StartUpload(socket, socket.RemotePaddedAddress(), request);
}
