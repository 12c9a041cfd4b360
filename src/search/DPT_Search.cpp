/*
 * Queries for the program's searches and keeps their results in line with their filters.
 * SendQueries sends the keywords of one randomly drawn search, and SweepResults deletes the
 * results that one search no longer accepts, taking the searches in turn; both do nothing unless
 * the program is running. The dialogs fill a frame that AddSearch or ModifySearch writes into a
 * search, after which both refilter its results, see that a recent file scan is started and
 * request a save.
 */
#include "search/DPT_Search.h"

#include "core/Branches.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "core/SaveRequest.h"
#include "core/UserIO.h"
#include "gnutella/GnuQueryRepeat.h"
#include "platform/Random.h"
#include "search/FrameEditSearch.h"
#include "search/ScanRecentFiles.h"
#include "search/Search.h"
#include "search/SearchLst.h"
#include "search/SearchResult.h"
#include "search/SearchResultNode.h"

#include <memory>

tDPTSearch* DPTSearch = nullptr;

namespace {
// Holds a search's old results while the search takes them back through its filters.
class TDataTMPRefresh : public TData {};

bool Running() {
    return ApplicationState == ApplicationStates::Running;
}
} // namespace

tDPTSearch::tDPTSearch() {
    DPTSearch = this;
}

tDPTSearch::~tDPTSearch() {
    // A newer instance may have taken the pointer over, and it must then stay.
    if (DPTSearch == this) DPTSearch = nullptr;
}

bool tDPTSearch::SendQueries() {
    TSearchLst* list = Branches.searches;
    if (!Running() || !list || list->ChildCount == 0) return false;
    TSearch* search = list->SearchAt(int(Random::Below(uint32_t(list->ChildCount))));
    const double now = Now();
    // Only the drawn search is tried: one queried exactly QueryInterval ago still waits, and the
    // call returns false even if another search is due.
    if (!search || now - search->LastQueryTime <= QueryInterval) return false;
    search->LastQueryTime = now;
    for (const std::string* row : search->KeyWordRows())
        if (!row->empty()) SendQueryUnrepeated(*row);
    return true;
}

bool tDPTSearch::SweepResults() {
    TSearchLst* list = Branches.searches;
    if (!Running() || !list || list->ChildCount == 0) return false;
    // With three searches the cursor goes from 0 to 1, 2 and back to 0; one left past the end
    // after searches were removed returns to 0 as well.
    StatusCursor = StatusCursor + 1 < list->ChildCount ? StatusCursor + 1 : 0;
    TSearch* search = list->SearchAt(StatusCursor);
    bool removed = false;
    for (TData* c = search ? search->FirstChild : nullptr; c;) {
        TSearchResult* result = search->AsResult(c);
        // The next link is read first, as the result that holds it may be deleted below.
        c = c->Next;
        if (result && !result->IsAcceptedBy(*search)) {
            delete result;
            removed = true;
        }
    }
    return removed;
}

void tDPTSearch::AddSearchDialog() {
    if (!UserIO || !Branches.searches || Branches.searches->ChildCount >= TSearchLst::MaxSearches)
        return;
    TFrameEditSearch frame = TFrameEditSearch::ForNewSearch();
    if (UserIO->Dialog(frame)) AddSearch(frame);
}

void tDPTSearch::ModifySearchDialog(TSearch& search) {
    if (!UserIO) return;
    TFrameEditSearch frame = TFrameEditSearch::ForSearch(search, "Modify a search");
    if (UserIO->Dialog(frame)) ModifySearch(search, frame);
}

void tDPTSearch::CopySearchDialog(TSearch& search) {
    if (!UserIO) return;
    TFrameEditSearch frame = TFrameEditSearch::ForSearch(search, "Copy a search");
    if (UserIO->Dialog(frame)) AddSearch(frame);
}

TSearch* tDPTSearch::AddSearch(const TFrameEditSearch& frame) {
    if (!Branches.searches) return nullptr;
    auto* search = new TSearch;
    frame.FillSearch(*search);
    Branches.searches->AddChild(search);
    search->Changed();
    RefreshSearch(*search);
    StartRecentFileScan(*search);
    RequestDataSave();
    return search;
}

void tDPTSearch::ModifySearch(TSearch& search, const TFrameEditSearch& frame) {
    frame.FillSearch(search);
    search.Changed();
    RefreshSearch(search);
    StartRecentFileScan(search);
    RequestDataSave();
}

void tDPTSearch::RefreshSearch(TSearch& search) {
    TDataTMPRefresh old;
    // The loop relies on AddChild taking the result out of the search's own list, so that
    // FirstChild moves on.
    while (TData* result = search.FirstChild)
        old.AddChild(result);
    search.Changed();
    for (TData* r = old.FirstChild; r; r = r->Next) {
        const auto* result = dynamic_cast<const TSearchResult*>(r);
        if (!result) continue;
        for (const TData* n = result->FirstChild; n; n = n->Next) {
            const auto& node = *static_cast<const TSearchResult_Node*>(n);
            // A result with three nodes is offered three times, with the same hash and size; old
            // still holds the result during the call.
            search.Offer(node.Announced, node.NodeFileName, true, result->Hash, node.Port,
                         node.Address, node.FileIndex, result->FileSize);
        }
    }
}

void tDPTSearch::StartRecentFileScan(TSearch& search) {
    // A search that already has a scan set does not get a second one.
    if (!search.RecentFileScan) new tPPScanRecentFiles(search);
}

uint8_t tDPTSearch::SearchCount() const {
    return Branches.searches ? uint8_t(Branches.searches->ChildCount) : 0;
}

int32_t tDPTSearch::TotalResults() const {
    return Branches.searches ? Branches.searches->TotalResults() : 0;
}
