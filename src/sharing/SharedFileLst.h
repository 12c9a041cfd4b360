#pragma once
// The files offered to peers: every file has an index that peers ask for it by.
#include "sharing/LibraryNameIndex.h"
#include "sharing/PointerTable.h"
#include "sharing/QrpKeywordCounts.h"
#include "sharing/SharedFile.h"
#include "sharing/SharedFileSettling.h"

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct FileIndexOf {
    std::size_t operator()(uint32_t index) const { return index; }
    std::size_t operator()(const TSharedFile* file) const { return file->FileIndex; }
};
struct SameFileIndex {
    bool operator()(uint32_t index, const TSharedFile* file) const {
        return file->FileIndex == index;
    }
};
struct CreationIdOf {
    std::size_t operator()(int64_t id) const { return std::size_t(id); }
    std::size_t operator()(const TSharedFile* file) const { return std::size_t(file->CreationId); }
};
struct SameCreationId {
    bool operator()(int64_t id, const TSharedFile* file) const { return file->CreationId == id; }
};

class TSharedFileLst : public TData {
public:
    TSharedFileLst();
    ~TSharedFileLst() override;

    TSharedFile* AnnounceCursor = nullptr; // not saved
    int32_t NextIndex = 0;                 // the last index handed out
    std::string LastMoveDir;               // not saved
    bool UseRecycleBin = true;
    bool ConfirmDelete = true;
    SharedFileSettling Settling; // not saved

    // The file with exactly that path, else one whose path differs in letter case only;
    // none when there is neither.
    TSharedFile* FindByPath(const std::string& path) const;
    // The first file in list order with that index.
    TSharedFile* FindFileByIndex(uint32_t index) const;
    // A file whose Hash is that upper-case Base32 text; none for an empty one.
    TSharedFile* FindFileByHash(std::string_view hash) const;
    // Files without a hash, in the order they began to wait, that the hasher has not passed
    // over.
    TSharedFile* NextWaitingForHash();
    // The waiting file with that creation id; none when it is gone or has a hash now.
    TSharedFile* WaitingForHash(int64_t creationId) const;
    size_t WaitingForHashCount() const { return waitingForHash_.Count(); }
    // The hasher cannot read the file as it is listed: it waits no more until its hash is
    // set again (an empty one puts it back).
    void PassOverForHash(const TSharedFile& file);
    // A file drawn uniformly at random; none when the library is empty.
    TSharedFile* RandomFile() const;
    // From the start-up check on, every file counts as unchecked against the disk until
    // TakeUnchecked has handed it out (or it was added since).
    void MarkAllUnchecked() { uncheckedSlots_ = uint32_t(slots_.size()); }
    TSharedFile* TakeUnchecked();
    uint32_t UncheckedCount() const { return uncheckedSlots_; }
    // Whether the file may go to a peer: checked, or still on the disk and inside the shares.
    bool MayOffer(const TSharedFile& file) const;
    // The disk holds the file with another size or time: the record follows, keeps its
    // index, and forgets its content hash.
    void UpdateFromDisk(TSharedFile& file, int32_t size, double modified);
    void AddUploadedBytes(uint32_t index, int32_t bytes);
    // One step of "VORPSharedFileScan": the next file, round-robin.
    void AnnounceNextFile();
    // Bytes uploaded from all files of the library.
    double TotalUploadedBytes() const;
    // Visits the files whose name (or full path) holds every lower-case word, in list
    // order, until visit returns false; no words: every file.
    void MatchFiles(std::span<const std::string> words, bool matchPath,
                    const LibraryNameIndex::Visit& visit);
    // The files in the order the list holds them.
    void SortInListOrder(std::vector<TSharedFile*>& files);
    // Grows whenever a file enters or leaves the library or changes its name.
    uint64_t LibraryVersion() const { return libraryVersion_; }
    void ForEachFileName(const std::function<void(std::string_view name)>& visit) const;
    // The route table of every file's name, as a walk adding each name would build it.
    QrpTable KeywordTable() const { return keywords_.Table(); }
    // Files that name the share as owner forget it (the share is going).
    void ForgetShare(const TShare* share);

    // The sort criteria 1..5 of a mode, most significant first.
    static std::vector<int> SortCriteria(int mode);
    // "Path", "Filename", "Date/time", "Size", "Extention"; "???" for another digit.
    static std::string CriterionCaption(int criterion);
    // The grouping digit: the first digit of SortMode.
    int GroupDigit() const;

    void AddChild(TData* child) override;
    void RemoveChild(TData* child) override;
    bool CompareChildren(int mode, const TData* x, const TData* y) const override;
    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    void LoadChild(TextFile& f, uint8_t tag) override;

    std::string GetCaption() const override { return "File library"; }
    std::string GetTitle() const override { return "File library"; }
    int GetDetailColWidth(int column) const override;
    bool IsDetailColLeftAligned(int column) const override { return column != 1; }
    std::string GetDetailCell(int column, int row, int& style) const override;
    void FillButtonBar(ButtonBar& bar) override;
    ColumnHeader GetColumnHeader(int column) const override;

    struct GroupTotal {
        int32_t files = 0;
        double bytes = 0;
    };
    // The files of the list whose group key is key.
    GroupTotal GroupTotals(const std::string& key) const;

private:
    friend class TSharedFile;
    // Around a change of the file's path: out of the path index, then back in.
    void PathChanging(TSharedFile& file);
    void PathChanged(TSharedFile& file, bool nameChanged);
    // Around a change of the file's hash: out of the hash index, then back in.
    void HashChanging(TSharedFile& file);
    void HashChanged(TSharedFile& file);
    void Forget(TSharedFile& file);
    // Puts the file at its place in order_ for its present fields.
    void Reseat(TSharedFile& file);
    bool InPlace(const TSharedFile& file) const;
    TData* PlaceFor(TData* child) override;
    // The labels follow the list through the changes the list makes itself; any other
    // change labels every file again when the labels are next needed.
    bool LabelsValid() const { return labelsVersion_ == ListVersion(); }
    void SettleLabels();
    void LabelInPlace(TSharedFile& file);
    void SpreadLabels(TSharedFile& file);
    void LabelAll();
    static uint64_t& LabelOf(TData* node);

    static constexpr int32_t MaxReservedAtLoad = 1 << 22;

    PointerTable<TSharedFile, FoldedPathHash, FoldedPathEqual> byPath_;
    PointerTable<TSharedFile, ContentHashOf, SameContentHash> byHash_;
    PointerTable<TSharedFile, CreationIdOf, SameCreationId> waitingForHash_;
    // Creation ids in the order the files began to wait; those that wait no more are
    // skipped when they come to the front.
    std::deque<int64_t> hashQueue_;
    PointerTable<TSharedFile, FileIndexOf, SameFileIndex> byIndex_;
    // Every file once, in no order: a uniform draw is one random slot.
    std::vector<TSharedFile*> slots_;
    uint32_t uncheckedSlots_ = 0; // slots below it are not checked yet
    // The files in the order of the sort mode it was built for.
    LibraryOrder order_;
    LibraryNameIndex nameIndex_;
    QrpKeywordCounts keywords_;
    uint64_t labelsVersion_ = 0;
    // A file that Reposition is moving, labelled once the list version shows the move.
    TSharedFile* movingFile_ = nullptr;
    uint64_t movedVersion_ = 0;
    // The files labelled last, the latest first; compared, never followed.
    std::array<const TSharedFile*, 2> lastLabelled_{};
    uint64_t libraryVersion_ = 0;
    uint64_t contentVersion_ = 0; // also counts moves, for the group totals

    mutable int cachedMode_ = -1;
    mutable std::array<int8_t, 5> cachedCriteria_{};
    mutable int cachedCriteriaCount_ = 0;

    mutable std::map<std::string, GroupTotal> groups_;
    mutable uint64_t groupsListVersion_ = ~uint64_t(0);
    mutable uint64_t groupsContentVersion_ = ~uint64_t(0);
    mutable int groupsDigit_ = -1;
};
