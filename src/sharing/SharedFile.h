#pragma once
// One file of the library.
#include "core/Data.h"
#include "sharing/SharedDirectory.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>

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
    std::size_t operator()(std::string_view path) const;
    std::size_t operator()(const TSharedFile* file) const;
};
struct FoldedPathEqual {
    bool operator()(std::string_view a, const TSharedFile* b) const;
};

// A content hash as the library indexes it: the digest of a Base32 SHA-1 text, or the text
// itself where it is something else (a record of an older program may hold any text).
struct ContentHashKey {
    std::array<uint8_t, 20> digest{};
    std::string_view text; // empty for a digest
};
struct ContentHashOf {
    std::size_t operator()(const ContentHashKey& key) const;
    std::size_t operator()(const TSharedFile* file) const;
};
struct SameContentHash {
    bool operator()(const ContentHashKey& a, const TSharedFile* b) const;
};

class TSharedFile : public TData {
public:
    TSharedFile();
    // Leaves the library first, so that the list sees the whole file go.
    ~TSharedFile() override;

    int32_t FileSize = 0;
    uint32_t FileIndex = 0;
    double FileDate = 0;
    int32_t UploadedBytes = 0;
    uint32_t Reserved = 0;
    TShare* OwnerShare = nullptr; // not saved

    // The path is kept as its directory, shared with the other files of the folder, and
    // its name; the other path texts are views of those.
    std::string FullPath() const;
    bool HasPath(std::string_view path) const;
    std::string_view FileName() const { return {text_.get(), nameSize_}; } // with extension
    const std::string& Directory() const { return directory_.Text(); }     // with trailing '/'
    std::string_view Ext() const;                                          // with its dot
    // The name when the file was added; rename and move leave it as it was.
    std::string_view AddedName() const;
    void SetAddedName(std::string_view name);
    void SetFullPath(std::string_view path);

    // Base32 SHA-1 or empty. Kept as its 20 bytes.
    std::string Hash() const;
    bool HasHash() const { return hashKind_ != HashKind::None; }
    // Hash() == hash, without making the text.
    bool HashIs(std::string_view hash) const;
    ContentHashKey HashKey() const;
    // An empty hash puts the file (back) among those waiting to be hashed.
    void SetHash(std::string_view hash);

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;

    // Shown in the tree when it starts a group of the library.
    bool IsShownInTree() const override;
    std::string GetCaption() const override { return GetGroupKey(); }
    std::string GetTitle() const override { return std::string(FileName()); }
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
    friend class LibraryNameIndex;
    friend struct FoldedPathHash;
    enum class HashKind : uint8_t { None, Digest, Text };

    std::string_view HashText() const; // a hash that is not a Base32 SHA-1
    // One block for the texts: the name, the added name unless it is the name, then a
    // hash text.
    void StoreTexts(std::string_view name, std::string_view addedName, bool addedIsName,
                    std::string_view hashText);

    SharedDirectory directory_;
    std::unique_ptr<char[]> text_;
    uint32_t nameSize_ = 0;
    uint32_t addedSize_ = 0;
    uint32_t hashTextSize_ = 0;
    // The file's places in the library's indexes.
    uint32_t slot_ = 0;
    uint32_t matchId_ = UINT32_MAX;
    // Grows along the list: its order without a walk.
    uint64_t listLabel_ = 0;
    LibraryOrder::iterator orderPlace_;
    std::array<uint8_t, 20> digest_{};
    HashKind hashKind_ = HashKind::None;
    bool addedIsName_ = true;
    bool ordered_ = false;
};

// "2026-01-31": the date part of a date-time.
std::string ShortDateText(double dateTime);
