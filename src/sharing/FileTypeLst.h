#pragma once
// The file types that searches filter by and the library shows.
#include "sharing/FileType.h"

class TFileTypeLst : public TData {
public:
    TFileTypeLst();

    // The largest DisplayIndex other than the "Dangerous" one; 0 without types.
    int32_t HighestDisplayIndex() const;
    // The first type with that index, in list order.
    TFileType* FindTypeByIndex(int32_t displayIndex) const;
    TFileType* AddType(int32_t displayIndex, std::string description, int32_t minSize,
                       int32_t maxSize, uint8_t sizeUnit);
    void FreeTypes();

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    void LoadChild(TextFile& f, uint8_t tag) override;
    bool CompareChildren(int mode, const TData* x, const TData* y) const override;

    std::string GetCaption() const override { return "File types"; }
    std::string GetTitle() const override { return "File types"; }
    std::string GetDetailCell(int column, int row, int& style) const override;
    int GetDetailColWidth(int column) const override { return column == 0 ? 350 : 0; }
    void FillButtonBar(ButtonBar& bar) override;
    ColumnHeader GetColumnHeader(int column) const override;
};
