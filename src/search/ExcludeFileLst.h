#pragma once
// Files that searches never show: results the user excluded and downloads the user
// cancelled. At most MaxEntries; the entry excluded longest ago makes room.
#include "core/Data.h"
#include "core/SizeIndex.h"

#include <string>
#include <string_view>

class tExcludeFile : public TData {
public:
    tExcludeFile();

    std::string FileName;
    int32_t FileSize = 0;
    double ExcludedSince = 0;
    std::string Hash; // Base32 SHA-1, or empty

    // Leaves the list at the next clock tick.
    void RemoveEntry();

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    std::string GetTitle() const override { return FileName; }
    int GetDetailColWidth(int column) const override;
    std::string GetDetailCell(int column, int row, int& style) const override;
    void FillButtonBar(ButtonBar& bar) override;
    std::string GetCellText(int column) const override;
    void KeyPressed(char key) override;
};

class tExcludeFileLst : public TData {
public:
    static constexpr int MaxEntries = 300;

    tExcludeFileLst();

    // Same size, and the same name in any letter case or the same hash (when the entry
    // has one).
    bool IsExcluded(std::string_view name, int32_t size, std::string_view hash) const;
    // An entry with the same size and name (trimmed, any letter case) is excluded anew;
    // otherwise the file is appended.
    void AddExcluded(std::string_view name, int32_t size, std::string_view hash);
    // Frees every entry once the user agrees.
    void ClearList();
    // Frees every entry.
    void RemoveAll();

    // Appends; above MaxEntries the entry excluded longest ago is freed.
    void AddChild(TData* child) override;
    void RemoveChild(TData* child) override;
    // Modes 1 to 3: name, size, date, each falling back to the next; above 100 ascending.
    bool CompareChildren(int mode, const TData* x, const TData* y) const override;
    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    void LoadChild(TextFile& f, uint8_t tag) override;
    std::string GetCaption() const override { return "Files to exclude"; }
    std::string GetTitle() const override { return "Files to exclude"; }
    void BuildDetailPanel(PanelBuilder& panel) override;
    void FillButtonBar(ButtonBar& bar) override;
    bool IsButtonEnabled(int buttonId) const override;
    ColumnHeader GetColumnHeader(int column) const override;

private:
    // Most announcements match no entry, the rest one or two.
    SizeIndex<const TData> bySize_;
};
