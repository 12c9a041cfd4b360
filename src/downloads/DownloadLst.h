#pragma once
// The downloads: one TDownload per file being fetched.
#include "core/ChildPositions.h"
#include "core/Data.h"
#include "core/SizeIndex.h"

#include <functional>

struct HitOffer;
class TDownload;

class TDownloadLst : public TData {
public:
    TDownloadLst();

    int32_t LastId = -1; // last download number handed out; not saved, raised at load
    // The figures of the detail grid, as the status bar process last computed them.
    int32_t StatusActiveCount = 0;
    double StatusSpeed = 0; // bytes per second

    // Offers an announced file to every download as a new source.
    void OfferSource(const HitOffer& offer);
    void ClearCompleted();
    // Cancels (without the exclusion) every active download that meets the cleanup choice
    // (0 no usable nodes, 1 below 1 %, 2 below 5 %, 3 below 10 %, 4 below 25 %); returns how
    // many. Any other choice cancels nothing.
    int CleanupDownloads(int choice);
    void CleanupDialog();
    bool HasCompleted() const;
    // The download at the position (from 0) in list order; none beyond the end.
    TDownload* DownloadAt(uint32_t position);
    // Visits the downloads of that size in list order. Most sizes have none or one: only a
    // size that two of them share walks the list.
    void ForEachOfSize(int32_t size, const std::function<void(TDownload&)>& visit);

    void AddChild(TData* child) override;
    void RemoveChild(TData* child) override;

    // SortMode, then the downloads, then tag 0. Downloads that were not active when saved
    // are dropped at load.
    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    void LoadChild(TextFile& f, uint8_t tag) override;
    // Modes 1-6 are the columns (descending), 101-106 the same ascending.
    bool CompareChildren(int mode, const TData* x, const TData* y) const override;

    std::string GetCaption() const override { return "Downloads"; }
    std::string GetTitle() const override { return "Downloads"; }
    int GetDetailColWidth(int column) const override;
    bool IsDetailColLeftAligned(int column) const override { return column != 1; }
    std::string GetDetailCell(int column, int row, int& style) const override;
    void FillButtonBar(ButtonBar& bar) override;
    bool IsButtonEnabled(int buttonId) const override;
    ColumnHeader GetColumnHeader(int column) const override;

private:
    ChildPositions positions_{*this};
    // A download's size is set before it joins the list.
    SizeIndex<TDownload> bySize_;
};
