#pragma once
// The search driver: the "Search" process sends the queries of one search per run, the
// "SearchStatus" process sweeps the results of one search per run, and the editor adds,
// modifies and copies searches, re-filtering a changed search and filling it from the
// recent files.
#include <cstdint>

class TFrameEditSearch;
class TSearch;

class tDPTSearch {
public:
    // A search queries again only after this many days.
    static constexpr double QueryInterval = 8.0 / 86400;

    // Sets the program-wide DPTSearch.
    tDPTSearch();
    ~tDPTSearch();
    tDPTSearch(const tDPTSearch&) = delete;
    tDPTSearch& operator=(const tDPTSearch&) = delete;

    int32_t StatusCursor = -1; // position of the search swept last

    // "Search": a random search whose last queries are older than QueryInterval sends each
    // keyword row to the peers that have not had it lately.
    bool SendQueries();
    // "SearchStatus": the next search in list order loses the results it no longer accepts.
    bool SweepResults();

    // The dialogs; on OK the search is added or changed, refreshed and scanned.
    void AddSearchDialog();
    void ModifySearchDialog(TSearch& search);
    void CopySearchDialog(TSearch& search);
    // What OK does, for the dialogs and the control commands (the form's check passed).
    // Adding and copying append a new search; neither checks the limit of 16.
    TSearch* AddSearch(const TFrameEditSearch& frame);
    void ModifySearch(TSearch& search, const TFrameEditSearch& frame);

    // Offers the search's results again through its current filters.
    void RefreshSearch(TSearch& search);
    // Unless one runs already.
    void StartRecentFileScan(TSearch& search);
    uint8_t SearchCount() const;
    int32_t TotalResults() const;
};

// The program's search driver; none before start-up creates it.
extern tDPTSearch* DPTSearch;
