#pragma once
// The standing searches (each a TSearch): every announced file is offered to all of them.
#include "core/Data.h"
#include "search/SearchFilter.h"

#include <string_view>

class TSearch;

class TSearchLst : public TData {
public:
    static constexpr int MaxSearches = 16;

    TSearchLst();

    // Nothing for an excluded file; otherwise every search in list order gets the offer.
    void OfferHit(bool announced, std::string_view fileName, std::string_view hash, int32_t port,
                  std::string_view address, int32_t fileIndex, int32_t fileSize);
    // Frees the searches of the type; the searches of higher types move down one number.
    void DropSearchesOfType(int32_t type);
    // Searches of type a get b and those of b get a.
    void SwapTypeNumbers(int32_t a, int32_t b);
    void DropAllSearches();
    // The search at a position of the list order, from 0; none beyond the end.
    TSearch* SearchAt(int position) const;
    int32_t TotalResults() const;

    // Modes 1-9 with their fallbacks (4 is the number of results); above 100 ascending.
    bool CompareChildren(int mode, const TData* x, const TData* y) const override;
    // SortMode, then the searches, then tag 0; every child tag loads a search.
    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    void LoadChild(TextFile& f, uint8_t tag) override;

    std::string GetCaption() const override { return "Search"; }
    std::string GetTitle() const override { return "Search"; }
    int GetDetailColWidth(int column) const override;
    bool IsDetailColLeftAligned(int column) const override { return column != 1; }
    std::string GetDetailCell(int column, int row, int& style) const override;
    void FillButtonBar(ButtonBar& bar) override;
    bool IsButtonEnabled(int buttonId) const override;
    ColumnHeader GetColumnHeader(int column) const override;

private:
    // Buffers of OfferHit, kept between calls.
    std::string lowerName_;
    TypeKeyCache typeKeys_;
};
