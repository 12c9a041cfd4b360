/*
 * Fills the hook objects and function pointers through which the subsystems call each other, so
 * that they need not include one another. BindSubsystemHooks runs one binder for each group. The
 * lambdas capture nothing and look up Branches and the other globals at the moment of the call, so
 * binding may come before those objects exist. Where a target may be null, the hook tests it and
 * then does nothing or answers with an empty value, zero or false.
 */
#include "node/SubsystemHooks.h"

#include "core/Branches.h"
#include "downloads/BlocksVerify.h"
#include "downloads/CompleteDownload.h"
#include "downloads/ConnectionDownload.h"
#include "downloads/DownloadDriverHooks.h"
#include "downloads/DownloadHooks.h"
#include "downloads/DownloadLst.h"
#include "downloads/PresentDownloadConnections.h"
#include "gnutella/DPT_Node.h"
#include "gnutella/DPT_ValidateIP.h"
#include "gnutella/Harvest.h"
#include "gnutella/IncomingSocket.h"
#include "gnutella/Node.h"
#include "gnutella/NodeManager.h"
#include "gnutella/NodeReports.h"
#include "gnutella/RoutingHooks.h"
#include "search/ExcludeFileLst.h"
#include "search/ResultDownload.h"
#include "search/SearchHooks.h"
#include "search/SearchLst.h"
#include "sharing/DPT_FileType.h"
#include "sharing/FileTypeHooks.h"
#include "sharing/LibraryHooks.h"
#include "sharing/PresentUploadConnections.h"
#include "sharing/QueryResponder.h"
#include "sharing/RecentFileLst.h"
#include "sharing/ShareLst.h"
#include "vorp/VorpAnnouncing.h"
#include "vorp/VorpHandshake.h"

namespace {
void BindNodeCache() {
    // NextNode fills a 16-bit port while the hook hands out an int, hence the local in between.
    // When no node is to be had, port keeps its old value.
    NodeHooks.nextNode = [](std::string& padded, int& port) {
        uint16_t p = 0;
        if (!NodeManager.NextNode(padded, p)) return false;
        port = p;
        return true;
    };
    NodeHooks.reportSuccess = [](const std::string& padded) {
        NodeManager.ReportConnectResult(true, padded);
    };
    NodeHooks.reportFailure = [](const std::string& padded) {
        NodeManager.ReportConnectResult(false, padded);
    };
    NodeHooks.reportConnectedPeriod = [](const std::string& padded, int results, bool good,
                                         double days) {
        NodeManager.ReportConnectedPeriod(padded, results, good, days);
    };
    NodeHooks.seeNode = [](const std::string& dotted, int port) { DPTNode.SeeNode(dotted, port); };
    NodeHooks.isAcceptable = [](const std::string& padded) {
        return DPTValidateIP.IsAcceptable(padded, true);
    };
    NodeHooks.isWellFormed = [](const std::string& text) {
        return tDPTValidateIP::IsWellFormed(text);
    };
    // An address that the node list does not know may be dialled at once, as there is no earlier
    // attempt to hold against it.
    NodeHooks.dialAllowed = [](const std::string& padded, double now) {
        const TNode* node = DPTNode.FindNode(padded);
        return !node || DialAllowed(*node, now);
    };
    // Notes the attempt only on a node already listed and adds none. An unknown address therefore
    // leaves no trace for dialAllowed to find.
    NodeHooks.noteDial = [](const std::string& padded, double now) {
        if (TNode* node = DPTNode.FindNode(padded)) NoteDialAttempt(*node, now);
    };

    RoutingHooks.isAcceptable = [](const std::string& padded) {
        return DPTValidateIP.IsAcceptable(padded, true);
    };
    RoutingHooks.seeNode = [](const std::string& padded, uint16_t port) {
        DPTNode.SeeNode(padded, port);
    };
}

void BindHarvest() {
    // The keys are asked for on each call, so a change in the file types shows at the next one.
    // Without file types the answer is an empty string.
    Harvest.dangerousExtensions = [] {
        return DPTFileType ? DPTFileType->DangerousExtensionKeys() : std::string();
    };
    // Writes both results even when there are no shares, so the caller never reads stale numbers.
    Harvest.sharedTotals = [](uint32_t& files, uint64_t& bytes) {
        files = Branches.shares ? uint32_t(Branches.shares->FileCount) : 0;
        bytes = Branches.shares ? uint64_t(Branches.shares->TotalSize) : 0;
    };
    // A hit goes to the searches here and to the downloads through offerSource. The two hooks are
    // separate, so a hit can serve as a source for a download even when there are no searches.
    Harvest.offerHit = [](const HitOffer& offer) {
        if (Branches.searches)
            Branches.searches->OfferHit(offer.announced, offer.name, offer.sha1, offer.port,
                                        offer.address, int32_t(offer.index), offer.size);
    };
    Harvest.addRecentFile = [](const RecentFileOffer& offer) {
        if (Branches.recentFiles) Branches.recentFiles->AddRecentFile(offer);
    };
    Harvest.offerSource = [](const HitOffer& offer) {
        if (Branches.downloads) Branches.downloads->OfferSource(offer);
    };
}

void BindDownloads() {
    DownloadHook.addExcluded = [](const std::string& name, int32_t size, const std::string& hash) {
        if (Branches.excludedFiles) Branches.excludedFiles->AddExcluded(name, size, hash);
    };
    // Ends the life of the connection: the caller must not touch the pointer afterwards. The
    // delete stands here because this unit includes the full class, which it needs to run the
    // destructor.
    DownloadHook.freeConnection = [](tConnectionDownload* connection) { delete connection; };
    DownloadHook.enqueuePiece = [](const std::string& piece) {
        if (BlocksVerify) BlocksVerify->EnqueuePiece(piece);
    };
    DownloadHook.forgetDownload = [](const std::string& prefix) {
        if (BlocksVerify) BlocksVerify->ForgetDownload(prefix);
    };
    DriverHook.completeDownload = [](TDownload& download) { StartCompleteDownload(download); };
    // False means either that there is no download list or that the list did not start the
    // download; the caller cannot tell which.
    SearchHook.startDownload = [](TSearchResult& result) {
        return DPTDownload && DPTDownload->StartDownloadFromResult(RequestFromResult(result));
    };
}

// Keeps the searches in step with the file type table: they refer to types by number, so dropping
// a type or exchanging two numbers has to reach them as well.
void BindFileTypeSearches() {
    FileTypeSearches.DropSearchesOfType = [](int32_t type) {
        if (Branches.searches) Branches.searches->DropSearchesOfType(type);
    };
    FileTypeSearches.SwapTypeNumbers = [](int32_t a, int32_t b) {
        if (Branches.searches) Branches.searches->SwapTypeNumbers(a, b);
    };
    FileTypeSearches.DropAllSearches = [] {
        if (Branches.searches) Branches.searches->DropAllSearches();
    };
}

void BindSharing() {
    OnUploadRequest = HandUploadRequest;
    LibraryListeners.LibraryChanged = [] { QueryResponder.LibraryChanged(); };
    // Without a connection list the answer is false, the same as for a peer nothing is being
    // downloaded from.
    IsDownloadingFrom = [](const std::string& padded) {
        return PresentDownloadConnections && PresentDownloadConnections->IsDownloadingFrom(padded);
    };
}

// The overlay takes its handshakes from the listening server and announces what the library
// and the recent files hand it.
void BindOverlay() {
    OnVorpHandshake = HandVorpHandshake;
    LibraryListeners.AnnounceFile = AnnounceLibraryFile;
    RelayRecentFile = RelayRecentFileEntry;
}
} // namespace

// The binders set different members, even where BindSharing and BindOverlay both write to
// LibraryListeners, so their order does not matter. They have to run before the first hook is
// called.
void BindSubsystemHooks() {
    BindNodeCache();
    BindHarvest();
    BindFileTypeSearches();
    BindDownloads();
    BindSharing();
    BindOverlay();
}
