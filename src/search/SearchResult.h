#pragma once
// One distinct file found by a search, with the nodes that announced it as children (each a
// TSearchResult_Node).
#include "core/Data.h"

#include <string_view>

class TSearch;

enum SearchFilterStatus : uint8_t {
    StatusNotComputed = 0,
    StatusNone = 1,
    StatusRecentDownloaded = 2,
    StatusDownloading = 3,
    StatusInLibrary = 4
};

class TSearchResult : public TData {
public:
    // A result takes a new source only up to this many (so it holds at most one more).
    static constexpr int MaxNodes = 250;

    TSearchResult();

    std::string FileName; // as first announced, or the local name once found locally
    int32_t FileSize = 0;
    double StatusCheckTime;                   // not saved
    uint8_t FilterStatus = StatusNotComputed; // not saved
    std::string Hash;                         // Base32 SHA-1, or empty

    // The search that holds the result; none while it is elsewhere (refresh, disposal).
    TSearch* Search() const;

    // The child with that address gets the values; a new child only while there are at most
    // MaxNodes.
    void AddSource(bool announced, std::string_view address, std::string_view hash,
                   std::string_view nodeFileName, int32_t fileIndex, int32_t port);
    // 1 to 4, looked up in the library, the downloads and the recent downloads at most
    // once a minute. A file found there lends the result its name.
    uint8_t GetFilterStatus();
    // False when the owning search hides files of this status.
    bool IsAccepted();
    // The same for a result of that search, without looking up its parent.
    bool IsAcceptedBy(const TSearch& search);
    // Hands the file to the downloads; on success the next row is selected.
    void StartDownload();
    // The file is never shown again; the result leaves its search at once and is freed at
    // the next clock tick.
    void ExcludeResult();

    // Record: name, size, hash, the sources, tag 0. Files before format 5 carry no hash.
    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    void LoadChild(TextFile& f, uint8_t tag) override;

    std::string GetTitle() const override { return FileName; }
    int GetDetailColWidth(int column) const override;
    std::string GetDetailCell(int column, int row, int& style) const override;
    void FillButtonBar(ButtonBar& bar) override;
    bool IsButtonEnabled(int buttonId) const override;
    std::string GetCellText(int column) const override;
    void Open() override;
    void KeyPressed(char key) override;

private:
    // The status is a cache; the const hooks refresh it too.
    uint8_t CurrentStatus() const { return const_cast<TSearchResult*>(this)->GetFilterStatus(); }
};

// The text of the "Filter status" column; the detail grid shows "--" where this is empty.
std::string FilterStatusText(uint8_t status);

// Selects the row of node in the list grid and shows it in the lower detail panel; none
// empties the panel. Nothing without a window.
void ShowRow(TData* node);
