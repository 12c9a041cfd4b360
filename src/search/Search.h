#pragma once
// One standing search: its filters, its save directory and its results (each a
// TSearchResult).
#include "core/Data.h"
#include "core/SizeIndex.h"
#include "search/SearchFilter.h"

#include <array>
#include <string_view>
#include <vector>

class TSearchResult;
class tPPScanRecentFiles;

// One announcement as the searches receive it. lowerName is name with ASCII letters folded.
struct SearchOffer {
    bool announced = false;
    std::string_view name;
    std::string_view lowerName;
    std::string_view hash;
    int32_t port = 0;
    std::string_view address; // padded form
    int32_t fileIndex = 0;
    int32_t fileSize = 0;
};

class TSearch : public TData {
public:
    static constexpr int MaxResults = 250;
    // Offered names must be shorter.
    static constexpr std::size_t NameLimit = 256;

    TSearch();
    // Tells a running recent-files scan to finish; frees the results first.
    ~TSearch() override;

    uint8_t FileType = 0; // DisplayIndex of a file type; 0 = all
    bool HideHave = true;
    bool HideDownloading = true;
    bool HideRecent = true;
    int32_t SizeFrom = 0;  // in units of SizeClass; 0 = no bound
    int32_t SizeUntil = 0; // in units of SizeClass; 0 = no bound
    uint8_t SizeClass = 0; // 0 bytes, 1 KB, 2 MB
    // The rows as typed; change them through SetKeyWords and SetIgnore only, which keep
    // the lower-case copies below in step.
    std::string KeyWords1, KeyWords2, KeyWords3;
    std::string Ignore1, Ignore2, Ignore3, Ignore4;
    std::string SaveDir;
    double LastQueryTime; // not saved
    tPPScanRecentFiles* RecentFileScan = nullptr;
    std::string KeyWordsLower1, KeyWordsLower2, KeyWordsLower3;
    std::string IgnoreLower1, IgnoreLower2, IgnoreLower3, IgnoreLower4;

    void SetKeyWords(std::string row1, std::string row2, std::string row3);
    void SetIgnore(std::string row1, std::string row2, std::string row3, std::string row4);
    std::array<const std::string*, 3> KeyWordRows() const {
        return {&KeyWords1, &KeyWords2, &KeyWords3};
    }
    std::array<const std::string*, 4> IgnoreRows() const {
        return {&Ignore1, &Ignore2, &Ignore3, &Ignore4};
    }

    // The filter and merge of one announcement. refresh: the search re-offers its own
    // results, which are no new sightings of their nodes.
    void Offer(bool announced, std::string_view fileName, bool refresh, std::string_view hash,
               int32_t port, std::string_view address, int32_t fileIndex, int32_t fileSize);
    // The same with the name lowered already and the type keys of this announcement.
    void Offer(const SearchOffer& offer, bool refresh, TypeKeyCache& typeKeys);
    // The tests of an announcement, without the merge.
    bool Passes(const SearchOffer& offer, TypeKeyCache& typeKeys) const;
    // The result of the same file: equal size and the same hash, or else the same name in
    // any letter case; the first in list order.
    TSearchResult* FindResult(int32_t size, std::string_view hash,
                              std::string_view lowerName) const;

    // The child as a result of this search; none for a node it only holds.
    TSearchResult* AsResult(TData* child) const;

    void ClearResults();
    // Leaves the list at once and is freed at the next clock tick.
    void StopSearch();
    // The result rows joined: the first row as it is, then " || " and each later non-empty
    // row.
    std::string KeyWordsText() const;
    std::string IgnoreText() const;
    // "5 - 20 MB", "5 - KB", or empty without bounds.
    std::string SizeRangeText() const;
    std::string TypeName() const;

    void AddChild(TData* child) override;
    void RemoveChild(TData* child) override;
    // Results: 1 name, 2 size, 3 nodes, 4 filter status, each with its fallback; modes
    // above 100 ascending.
    bool CompareChildren(int mode, const TData* x, const TData* y) const override;
    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    void LoadChild(TextFile& f, uint8_t tag) override;

    std::string GetCaption() const override;
    std::string GetTitle() const override { return "Search - " + KeyWords1; }
    int GetDetailColWidth(int column) const override;
    std::string GetDetailCell(int column, int row, int& style) const override;
    void FillButtonBar(ButtonBar& bar) override;
    bool IsButtonEnabled(int buttonId) const override;
    ColumnHeader GetColumnHeader(int column) const override;
    std::string GetCellText(int column) const override;
    void Open() override;
    void KeyPressed(char key) override;

private:
    void RowsChanged();

    std::array<std::vector<std::string>, 3> keyWords_; // the words of each lower row
    // The results by size, for the merge.
    SizeIndex<TSearchResult> bySize_;
    // Children that are not results (nodes waiting for disposal); while there are none,
    // every child is a result.
    int32_t otherChildren_ = 0;
};
