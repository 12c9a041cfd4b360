#include "core/ProgramClock.h"
#include "downloads/ConnectionDownload.h"
#include "downloads/DownloadLinks.h"
#include "downloads/DownloadNode.h"
#include "downloads/PresentDownloadConnections.h"

namespace {
uint8_t KindOf(FetchKind kind) {
    switch (kind) {
    case FetchKind::Probe:
        return ConnectionProbe;
    case FetchKind::Verification:
        return ConnectionVerification;
    default:
        return ConnectionBlock;
    }
}
} // namespace

// A source has one connection at a time. One that the pace of its address holds back gets
// none and is idle again.
bool OpenFetch(const FetchRequest& request) {
    TDownload_Node* source = request.source;
    if (!source || source->Connection) return false;
    if (!PresentDownloadConnections ||
        !PresentDownloadConnections->Pace.MayRequest(source->Address, Now())) {
        source->ConnectionKind = ConnectionIdle;
        return false;
    }
    source->ConnectionKind = KindOf(request.kind);
    source->Connection = new tConnectionDownload(source, request.targetFile, source->NodeFileName,
                                                 source->FileIndex, request.rangeEnd,
                                                 request.rangeStart, source->Port, source->Address);
    return true;
}
