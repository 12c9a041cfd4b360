#pragma once
// The shared directories, the files found in them and not yet handed to the library, and
// the counts over all shares.
#include "sharing/Share.h"

#include <vector>

class TDataVandrel;

class TShareLst : public TData {
public:
    TShareLst();
    ~TShareLst() override;

    std::vector<std::string> PendingFiles; // full paths; not saved
    int32_t FileCount = 0;                 // not saved
    int64_t TotalSize = 0;                 // not saved

    // The share whose default flag is set; none when there is none.
    TShare* DefaultShare() const;
    // The share at a position of the list order, from 0; none beyond the end.
    TShare* ShareAt(int position) const;

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    void LoadChild(TextFile& f, uint8_t tag) override;
    bool CompareChildren(int mode, const TData* x, const TData* y) const override;

    std::string GetCaption() const override { return "Shares"; }
    std::string GetTitle() const override { return "Shares"; }
    int GetDetailColWidth(int column) const override;
    bool IsDetailColLeftAligned(int column) const override { return column != 1; }
    std::string GetDetailCell(int column, int row, int& style) const override;
    void FillButtonBar(ButtonBar& bar) override;
    ColumnHeader GetColumnHeader(int column) const override;
};

// The share of a new home: its download directory, with subdirectories, as the default
// download directory.
TShare* AddDefaultShare(TDataVandrel& root, TShareLst& shares);
