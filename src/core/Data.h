#pragma once
// The data tree: every list and item of the program is a TData node. A node owns its
// children (destroying it destroys them first) and knows how it is saved (SaveToFile,
// LoadFromFile, LoadChild) and shown (the presentation hooks, asked by the window).
#include "core/FieldCodec.h"
#include "core/Presentation.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TDataInterface;

struct ColumnHeader {
    std::string caption;
    int width = 50;
    bool rightAligned = false;
};

// The header of a column of a fixed table; none past its end.
inline ColumnHeader ColumnOf(std::span<const ColumnHeader> columns, int column) {
    return column >= 0 && std::size_t(column) < columns.size() ? columns[std::size_t(column)]
                                                               : ColumnHeader{};
}

class TData : public TBaseData {
public:
    TData();
    // Destroys every child first, then leaves the parent. A parent's RemoveChild that
    // runs from here sees a child whose derived part is already gone: overrides of
    // RemoveChild may only use the TData fields of the child.
    ~TData() override;
    TData(const TData&) = delete;
    TData& operator=(const TData&) = delete;

    // Wider fields first, the flags packed at the end: every item of a list of a hundred
    // thousand pays for padding.
    TData* Prev = nullptr;
    TData* Next = nullptr;
    TData* FirstChild = nullptr;
    TData* LastChild = nullptr;
    int64_t CreationId;
    TData* Parent = nullptr;
    TreeItem* TreeNode = nullptr;
    int32_t ChildCount = 0;
    int32_t SortMode = 0;
    int32_t ImageIndex = 0;
    int32_t DetailHeight = 150;
    int32_t DetailGridWidth = 0;
    int32_t DetailColCount = 0;
    int32_t DetailRowCount = 0;
    int32_t ColumnCount = 1;
    uint8_t Tag = 0;
    bool Persistent = false;
    bool ShowInTree = false;
    bool ExpandedInTree = false;
    bool ShowParentIcon = false;
    bool RowOfParentList = false;
    bool HasList = true;
    bool RebuildDetailPanel = true;
    bool RefreshEnabled = true;
    bool Sortable = true;
    bool Grouped = false;
    bool Destroying = false;

    // The 28 operations, in slot order.
    virtual void AddChild(TData* child);
    virtual void RemoveChild(TData* child);
    // True when X must stand before Y; a strict total order.
    virtual bool CompareChildren(int mode, const TData* x, const TData* y) const;
    virtual void SaveToFile(TextFile& f);
    virtual void LoadFromFile(TextFile& f);
    virtual void LoadChild(TextFile& f, uint8_t tag);
    virtual void Changed();
    virtual bool IsShownInTree() const { return ShowInTree; }
    virtual int GetImageIndex() const { return ImageIndex; }
    virtual std::string GetCaption() const { return {}; }
    virtual std::string GetTitle() const { return {}; }
    virtual int GetDetailHeight() const { return DetailHeight; }
    virtual int GetDetailGridWidth() const { return DetailGridWidth; }
    virtual int GetDetailColCount() const { return DetailColCount; }
    virtual int GetDetailRowCount() const { return DetailRowCount; }
    virtual int GetDetailColWidth(int /*column*/) const { return 0; }
    virtual bool IsDetailColLeftAligned(int /*column*/) const { return true; }
    virtual std::string GetDetailCell(int /*column*/, int /*row*/, int& style) const {
        style = 0;
        return {};
    }
    virtual void BuildDetailPanel(PanelBuilder& /*panel*/) {}
    virtual void UpdateDetailPanel(PanelBuilder& /*panel*/) {}
    virtual void FillButtonBar(ButtonBar& /*bar*/) {}
    virtual bool IsButtonEnabled(int /*buttonId*/) const { return true; }
    virtual ColumnHeader GetColumnHeader(int /*column*/) const { return {}; }
    virtual std::string GetCellText(int /*column*/) const { return {}; }
    virtual void Open() {}
    virtual void KeyPressed(char /*key*/) {}
    virtual std::string GetGroupKey() const { return {}; }
    virtual std::string GetGroupCaption(int /*column*/) const { return {}; }

    // Detaches the first child and returns it (the caller owns it); none when empty.
    TData* ExtractFirst();
    std::unique_ptr<TDataInterface> GetInterface();
    void Sort();
    void Swap(TData*& a, TData*& b);
    void Reposition(TData* child);
    TData* FindById(int64_t id);
    // For LoadChild: a new child of that class, read from the file, then appended.
    template <class Child> void AddLoadedChild(TextFile& f) {
        auto child = std::make_unique<Child>();
        child->LoadFromFile(f);
        AddChild(child.release());
    }

    // Bumped by every change of the child list's order; cursors use it to know when
    // their snapshot of the sort order is stale.
    uint64_t ListVersion() const { return listVersion_; }

protected:
    // Where Reposition puts the child: before the node returned, or at the end for none.
    // A list that keeps an index of its order answers without walking.
    virtual TData* PlaceFor(TData* child);

private:
    void Unlink(TData* child);
    void InsertBefore(TData* child, TData* before); // before == nullptr: at the end
    bool VisibleSortCondition() const;

    uint64_t listVersion_ = 0;
};

// A cursor over the children of one node: list order with mode 0, otherwise the reverse
// of the order that Sort(mode) would produce.
class TDataInterface {
public:
    explicit TDataInterface(TData* owner) : Owner(owner) {}

    uint8_t SortMode = 0;
    TData* Owner;

    void SetSortMode(uint8_t mode);
    TData* First();
    TData* Last();
    TData* Next();
    TData* Prior();
    TData* Current() const { return current_; }

private:
    void EnsureOrder();
    int IndexOfCurrent();

    TData* current_ = nullptr;
    std::vector<TData*> order_; // Sort(mode)'s order
    uint64_t orderVersion_ = ~uint64_t(0);
    int orderMode_ = -1; // SortMode is a public field: the snapshot keeps its own mode
    int index_ = -1;
};
