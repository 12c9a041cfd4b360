/*
 * Takes one unprocessed query at a time through pick, word split, library match and hit, one step
 * per Run, with the query and its results held in the object's fields between runs. A query with a
 * hash has no words and is looked up by that hash. Repeated texts and lone short words drop out
 * before the library is searched. Stealth mode freezes the machine in its current step, while
 * leaving the Running state sends it back to Idle.
 */
#include "sharing/QueryResponder.h"

#include "core/Branches.h"
#include "core/Globals.h"
#include "core/TextCompare.h"
#include "gnutella/Connection.h"
#include "gnutella/DataNetwork.h"
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuIpText.h"
#include "gnutella/GnuPayloads.h"
#include "gnutella/GnuQueryLst.h"
#include "platform/Random.h"
#include "sharing/PresentUploadConnections.h"
#include "sharing/SharedFileLst.h"
#include "sharing/UploadAdmission.h"
#include "web/DataVandrel.h"

#include <algorithm>

tQueryResponder QueryResponder;

namespace {
constexpr std::size_t ShortWord = 3;
constexpr uint32_t PathMatchOdds = 10;
// Result bytes besides the name: index, size and the two NULs.
constexpr std::size_t ResultOverhead = 10;
// Vendor code, open-data length and the two flag bytes.
constexpr std::size_t TrailerBytes = 7;
constexpr std::size_t HitFixedBytes = GnuHitHeaderSize + TrailerBytes + 16;

bool IsWordChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return c == '\'' || c == '(' || c == ')' || c == '.' || c == '[' || c == ']';
}

bool Running() {
    return ApplicationState == ApplicationStates::Running;
}

std::string LowerTrimmed(std::string_view text) {
    std::string lower(TrimText(text));
    for (char& c : lower)
        c = char(AsciiLower(static_cast<unsigned char>(c)));
    return lower;
}
} // namespace

std::vector<std::string> QueryWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size() && words.size() < std::size_t(tQueryResponder::MaxWords)) {
        while (i < text.size() && !IsWordChar(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && IsWordChar(text[i]))
            ++i;
        // No word character was left, as when the text ends in spaces or commas.
        if (i == start) break;
        const std::string_view word = text.substr(start, i - start);
        // The test looks only at words already taken, so order matters: "cats cat" gives just
        // "cats", while "cat cats" keeps both.
        const bool inside = std::any_of(words.begin(), words.end(), [word](const std::string& w) {
            return w.find(word) != std::string::npos;
        });
        if (!inside) words.emplace_back(word);
    }
    return words;
}

void tQueryResponder::Run() {
    if (Branches.network && Branches.network->StealthMode) return;
    if (!Running()) Step = Idle;
    switch (Step) {
    case Idle:
        if (Running()) Step = Pick;
        break;
    case Pick:
        PickQuery();
        break;
    case SplitWords:
        CollectWords();
        break;
    case MatchFiles:
        MatchLibrary();
        break;
    case SendHit:
        SendResults();
        break;
    default:
        Step = Idle;
        break;
    }
}

// CollectWords has emptied the results before MatchFiles, so SendHit finds a count of 0 and sends
// nothing. Once the step is SendHit, the results are copies and need no file of the library any
// more.
void tQueryResponder::LibraryChanged() {
    if (Step == MatchFiles) Step = SendHit;
}

void tQueryResponder::Reset() {
    *this = tQueryResponder();
}

// Newest first; the walk ends at the records known to be taken already.
void tQueryResponder::PickQuery() {
    const tGnuQueryLst* queries = Branches.gnuQueries;
    if (!queries) return;
    tGnuQuery* found = nullptr;
    for (TData* c = queries->LastChild; c && c->CreationId > takenUpTo_; c = c->Prev) {
        auto* record = static_cast<tGnuQuery*>(c);
        if (!record->Processed) {
            found = record;
            break;
        }
    }
    if (!found) {
        // The mark moves only after a walk that met no unprocessed record. A walk that stops at a
        // find has not seen the older records, so moving the mark then could hide some of them for
        // good.
        if (queries->LastChild) takenUpTo_ = std::max(takenUpTo_, queries->LastChild->CreationId);
        return;
    }
    // Marked before the test for repeats, so that a dropped record is not picked again.
    found->Processed = true;
    QueryId = found->Id;
    Origin = found->OriginIP;
    Sha1 = found->Sha1;
    // A query by hash is known by its hash, whatever its text.
    Text =
        Sha1.empty() ? LowerTrimmed(found->SearchText) : LowerTrimmed(std::string(Sha1Urn) + Sha1);
    Hops = found->Hops;
    // A repeat leaves Step at Pick, and the next run goes on to another record. It does not renew
    // the text's place: the queue drops texts in the order they first came, the oldest when a
    // 256th arrives.
    if (std::find(RecentTexts.begin(), RecentTexts.end(), Text) != RecentTexts.end()) return;
    if (RecentTexts.size() >= RecentTextCount) RecentTexts.pop_front();
    RecentTexts.push_back(Text);
    Step = SplitWords;
}

void tQueryResponder::CollectWords() {
    const std::vector<std::string> words =
        Sha1.empty() ? QueryWords(Text) : std::vector<std::string>{};
    WordCount = uint8_t(words.size());
    std::copy(words.begin(), words.end(), Words.begin());
    // A lone word of one or two characters, such as "ab", ends the query here, but the same word
    // beside another one stays. A query by hash has a WordCount of 0 and passes.
    if (WordCount == 1 && Words[0].size() < ShortWord) {
        Step = Pick;
        return;
    }
    ResultCount = 0;
    ResultNames.clear();
    ResultIndexes.clear();
    ResultSizes.clear();
    ResultHashes.clear();
    // On average one query in ten is matched with MatchPath set.
    MatchPath = Random::Below(PathMatchOdds) == 0;
    Step = MatchFiles;
}

void tQueryResponder::MatchLibrary() {
    TSharedFileLst* library = Branches.library;
    // Returns whether more results fit: true for a file that may not be offered, which is passed
    // over, and false with the 200th result. ResultCount is a uint8_t, so MaxResults must not go
    // above 255, or the count would wrap before reaching it.
    const auto take = [this, library](const TSharedFile& f) {
        if (!library->MayOffer(f)) return true;
        ResultNames.emplace_back(f.FileName());
        ResultIndexes.push_back(f.FileIndex);
        ResultSizes.push_back(f.FileSize);
        ResultHashes.push_back(f.Hash());
        ++ResultCount;
        return ResultCount < MaxResults;
    };
    if (library) {
        if (!Sha1.empty()) {
            if (const TSharedFile* file = library->FindFileByHash(Sha1)) take(*file);
        } else {
            library->MatchFiles(std::span(Words.data(), WordCount), MatchPath, take);
        }
    }
    Step = SendHit;
}

namespace {
std::string HitTrailer() {
    GnuHitTrailer trailer;
    trailer.vendorCode = tQueryResponder::VendorCode;
    // We take connections on our listening port: no push is needed.
    trailer.push = false;
    // With no upload list, busy and uploaded keep the trailer's defaults.
    if (const tPresentUploadConnections* uploads = PresentUploadConnections) {
        trailer.busy = int(uploads->Items.size()) >= UploadSlots(UploadPeerKind::Ordinary);
        trailer.uploaded = uploads->CompletedUploads > 0;
    }
    // The speed field is the fixed value of every hit.
    trailer.measuredSpeed = false;
    return BuildHitTrailer(trailer);
}
} // namespace

void tQueryResponder::SendResults() {
    // Set before anything else, so that every way out of this step leaves the machine ready for
    // the next query.
    Step = Pick;
    if (ResultCount == 0) return;
    const TDataVandrel* root = Branches.root;
    // A peer drops the stream of a descriptor above the payload limit: results that would
    // take the hit beyond it stay out.
    std::vector<GnuHitFile> files;
    std::vector<std::string> urns(ResultCount);
    files.reserve(ResultCount);
    std::size_t payload = HitFixedBytes;
    for (std::size_t i = 0; i < ResultCount; ++i) {
        if (!ResultHashes[i].empty()) urns[i] = std::string(Sha1Urn) + ResultHashes[i];
        // A 20-byte name without a hash adds 20 + 0 + 10 = 30 bytes. The first result that does
        // not fit ends the loop, even if a shorter one follows.
        payload += ResultNames[i].size() + urns[i].size() + ResultOverhead;
        if (payload > GnuMaxPayload) break;
        files.push_back({ResultIndexes[i], uint32_t(ResultSizes[i]), ResultNames[i], urns[i]});
    }
    // The hit carries the query's own id, by which Gnutella peers route it back to the asker.
    const std::string hit = BuildDescriptor(
        QueryId, GnuQueryHit, Hops, 0,
        BuildQueryHitPayload(root ? uint16_t(root->ListenPort) : 0,
                             root ? IpFromText(root->ExternalAddress) : GnuIp{}, HitSpeed, files,
                             root ? root->ServentId : TGuid{}, HitTrailer()));
    // Several runs may have passed since the pick, so the connection is looked up by address only
    // now; if it has gone, the hit is dropped.
    if (tConnection* origin =
            PresentConnections ? PresentConnections->FindByAddress(Origin) : nullptr)
        origin->SendBuffer(hit);
}
