#pragma once
// One file of the library.
#include "core/Data.h"

#include <set>

class TShare;
class TSharedFile;
class TSharedFileLst;

// The library's sort order, for the index of its files in that order.
struct LibraryOrderLess {
    const TSharedFileLst* list;
    int mode;
    bool operator()(const TSharedFile* x, const TSharedFile* y) const;
};
using LibraryOrder = std::set<TSharedFile*, LibraryOrderLess>;

// Paths that differ in letter case only are one key.
struct FoldedPathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const;
    std::size_t operator()(const TSharedFile* file) const;
};
struct FoldedPathEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, const TSharedFile* b) const;
    bool operator()(const TSharedFile* a, std::string_view b) const { return (*this)(b, a); }
    bool operator()(const TSharedFile* a, const TSharedFile* b) const;
};

class TSharedFile : public TData {
public:
    TSharedFile();
    // Leaves the library first, so that the list sees the whole file go.
    ~TSharedFile() override;

    std::string FullPath;  // set through SetFullPath
    std::string AddedName; // the name when the file was added
    int32_t FileSize = 0;
    uint32_t FileIndex = 0;
    double FileDate = 0;
    int32_t UploadedBytes = 0;
    uint32_t Reserved = 0;
    std::string Hash;             // Base32 SHA-1 or empty; changed through SetHash
    TShare* OwnerShare = nullptr; // not saved

    // Derived from FullPath.
    std::string FileName;  // with extension
    std::string Directory; // with trailing '/'
    std::string Ext;       // with its dot

    void SetFullPath(const std::string& path);
    // An empty hash puts the file (back) among those waiting to be hashed.
    void SetHash(std::string hash);

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;

    // Shown in the tree when it starts a group of the library.
    bool IsShownInTree() const override;
    std::string GetCaption() const override { return GetGroupKey(); }
    std::string GetTitle() const override { return FileName; }
    int GetDetailColWidth(int column) const override { return column == 0 ? 65 : 2000; }
    std::string GetDetailCell(int column, int row, int& style) const override;
    void FillButtonBar(ButtonBar& bar) override;
    std::string GetCellText(int column) const override;
    void Open() override;
    void KeyPressed(char key) override;
    std::string GetGroupKey() const override;
    std::string GetGroupCaption(int column) const override;

private:
    friend class TSharedFileLst;
    // The file's places in the library's indexes.
    uint32_t slot_ = 0;
    bool ordered_ = false;
    LibraryOrder::iterator orderPlace_;
};

// "2026-01-31": the date part of a date-time.
std::string ShortDateText(double dateTime);
