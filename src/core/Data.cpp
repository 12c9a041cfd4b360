/*
 * Keeps the children of a node in a doubly linked list and carries changes of a node to the window
 * and up through its ancestors. Adding a child links it at the end and reports it as changed; with
 * an active window, that report refreshes the tree and grid, moves the child to its sorted place
 * and then goes on to the parent. Relinking goes through Unlink and InsertBefore, except in Sort,
 * which rebuilds the links itself; all three bump the list version. Cursors compare that version
 * to learn when their sorted snapshot must be rebuilt.
 */
#include "core/Data.h"

#include "core/Globals.h"

#include <algorithm>

namespace {
int64_t NextCreationId = INT64_MIN; // incremented before use: the first node gets MIN + 1

constexpr int VisibleSortThreshold = 250;

// Busy window closed on every way out of a visible sort.
struct BusyGuard {
    bool active;
    ~BusyGuard() {
        if (active && Presentation) Presentation->BusyHide();
    }
};
} // namespace

TData::TData() : CreationId(++NextCreationId) {}

// The loop ends because each child's destructor calls RemoveChild on this node, which moves
// FirstChild on. Destroying is handed down before each delete, so removals inside the subtree skip
// the window updates and the Changed calls.
TData::~TData() {
    while (FirstChild) {
        TData* child = FirstChild;
        if (Destroying) child->Destroying = true;
        delete child; // the child's destructor removes it from this list
    }
    if (Parent) Parent->RemoveChild(this);
}

// A child that already has a parent is detached first, so adding it again to the same node moves
// it to the end. Parent must be set before Changed runs, which uses it to create the tree item and
// to sort the child in.
void TData::AddChild(TData* child) {
    if (!child) return;
    if (child->Parent) child->Parent->RemoveChild(child);
    child->Parent = this;
    InsertBefore(child, nullptr);
    child->Changed();
}

void TData::RemoveChild(TData* child) {
    if (!child || child->Parent != this) return;
    if (!Destroying && PresentationActive()) {
        // The grid selection moves to a neighbour while the child still has its Next and Prev;
        // Unlink clears both.
        if (Presentation->GridCurrentObject() == child) {
            if (child->Next)
                Presentation->GridSelectObject(child->Next);
            else if (child->Prev)
                Presentation->GridSelectObject(child->Prev);
        }
        if (child->TreeNode) {
            if (Presentation->IsTreeItemSelected(child->TreeNode))
                Presentation->SelectTreeItemBefore(child->TreeNode);
            Presentation->FreeTreeItem(child->TreeNode);
            child->TreeNode = nullptr;
        }
    }
    Unlink(child);
    child->Parent = nullptr;
    if (!Destroying) Changed();
}

// Newer nodes stand first, since CreationId only grows. Ids are not shared, so two different nodes
// never tie.
bool TData::CompareChildren(int /*mode*/, const TData* x, const TData* y) const {
    return x->CreationId > y->CreationId;
}

// Each persistent child is written as its tag followed by its own content. Such a child needs a
// tag other than 0, because LoadFromFile takes 0 as the end of the list.
void TData::SaveToFile(TextFile& f) {
    for (TData* child = FirstChild; child; child = child->Next) {
        if (!child->Persistent) continue;
        WriteTag(f, child->Tag);
        child->SaveToFile(f);
    }
    WriteTag(f, 0);
}

void TData::LoadFromFile(TextFile& f) {
    for (uint8_t tag = ReadTag(f); tag != 0; tag = ReadTag(f))
        LoadChild(f, tag);
}

// An override must read exactly what the child's SaveToFile wrote, since the caller reads the next
// tag from where it stops.
void TData::LoadChild(TextFile& /*f*/, uint8_t /*tag*/) {}

// Climbs from parent to parent until a node has RefreshEnabled off. Without an active window it
// returns at once, so the child is not repositioned either.
void TData::Changed() {
    if (!RefreshEnabled || !PresentationActive()) return;
    PresentationObserver& view = *Presentation;
    if (TreeNode) {
        view.SetTreeItemText(TreeNode, GetCaption());
    } else if (ShowInTree && Parent && Parent->TreeNode) {
        TreeNode = view.CreateTreeItem(Parent->TreeNode, this);
    }
    TData* selected = view.SelectedTreeNode();
    if (selected && view.GridExists()) {
        if (selected == this) {
            view.RefreshTopPanel(this);
            // Read before the refill and selected again afterwards, but only if it is a row of
            // this node.
            TData* remembered = view.GridCurrentObject();
            view.GridRefill(this);
            if (remembered && remembered->Parent == this) view.GridSelectObject(remembered);
        } else if (selected == Parent ||
                   (selected->Parent == Parent && Parent && Parent->HasList)) {
            view.GridRefreshRowsOf(this);
        }
    }
    if (view.GridCurrentObject() == this) view.RefreshBottomPanel(this);
    // The parent sorts the child in even when its own RefreshEnabled is off; only the climb stops
    // there.
    if (Parent) {
        Parent->Reposition(this);
        if (Parent->RefreshEnabled) Parent->Changed();
    }
}

TData* TData::ExtractFirst() {
    TData* first = FirstChild;
    if (first) RemoveChild(first);
    return first;
}

std::unique_ptr<TDataInterface> TData::GetInterface() {
    return std::make_unique<TDataInterface>(this);
}

bool TData::VisibleSortCondition() const {
    return PresentationActive() && IsShownInTree() && ChildCount > VisibleSortThreshold;
}

// Sorts by the node's current SortMode, including mode 0, which Reposition ignores.
void TData::Sort() {
    if (ChildCount < 2) return;
    const bool visible = VisibleSortCondition();
    bool moved = false;
    bool childInTree = false;
    {
        // Its block ends before the final refresh below, so the busy window is already closed when
        // the grid and tree are rebuilt.
        BusyGuard busy{visible};
        if (visible) {
            TData* root = this;
            while (root->Parent)
                root = root->Parent;
            Presentation->ShowNode(root);
            if (TreeNode) Presentation->CollapseTreeItem(TreeNode);
            Presentation->BusyShow("One moment please ... sorting ", GetCaption() + " - Sorting",
                                   "Items are being sorted, please wait a moment.", ChildCount);
            Presentation->FocusTree();
        }
        // CompareChildren is a strict total order, so a stable merge sort yields the order
        // of the selection sort by exchange with n log n comparisons.
        std::vector<TData*> nodes;
        nodes.reserve(size_t(ChildCount));
        for (TData* c = FirstChild; c; c = c->Next)
            nodes.push_back(c);
        const int mode = SortMode;
        std::stable_sort(nodes.begin(), nodes.end(), [this, mode](const TData* a, const TData* b) {
            return CompareChildren(mode, a, b);
        });
        // Relinked in one go: nothing may run while the list is half built.
        TData* prev = nullptr;
        for (TData* n : nodes) {
            // Prev still holds the old neighbour here, as each node's link is overwritten only in
            // its own turn. For A, B sorted to B, A, the first node B still has Prev A instead of
            // null, so the order has changed.
            if (n->Prev != prev) moved = true;
            if (n->TreeNode || n->IsShownInTree()) childInTree = true;
            n->Prev = prev;
            if (prev)
                prev->Next = n;
            else
                FirstChild = n;
            prev = n;
        }
        prev->Next = nullptr;
        LastChild = prev;
        ++listVersion_;
        // The progress step lets the message loop run, which may change this list.
        const int count = int(nodes.size());
        // With 255 children this reports 10, 20, up to 250. The window is checked again before
        // each step because the message loop may have closed it.
        for (int done = 10; visible && done <= count && PresentationActive(); done += 10)
            Presentation->BusyProgress(done);
    }
    if (PresentationActive()) {
        if (visible) Presentation->ShowNode(this);
        if (Presentation->GridListedNode() == this) {
            if (moved) Presentation->GridRefill(this);
            if (FirstChild) Presentation->GridSelectObject(FirstChild);
        }
        if (moved && childInTree) Presentation->RebuildTreeChildren(this);
    }
}

// Afterwards each variable names the node now standing at the place its old node had, so a caller
// can go on working by position.
void TData::Swap(TData*& a, TData*& b) {
    if (!a || !b || a == b || a->Parent != this || b->Parent != this) return;
    TData* x = a;
    TData* y = b;
    // Remember where each stood, then put each where the other was.
    TData* afterX = x->Next;
    TData* afterY = y->Next;
    if (afterX == y) {
        Unlink(y);
        InsertBefore(y, x);
    } else if (afterY == x) {
        Unlink(x);
        InsertBefore(x, y);
    } else {
        // Both successors were taken before unlinking. In A B C D, swapping A and D puts A at the
        // end and D before B, giving D B C A. Neighbours are handled above, since there one
        // successor is the other node itself.
        Unlink(x);
        Unlink(y);
        InsertBefore(x, afterY);
        InsertBefore(y, afterX);
    }
    a = y;
    b = x;
    if (PresentationActive()) {
        if (Presentation->GridListedNode() == this) Presentation->GridSwapRows(x, y);
        if (x->TreeNode || y->TreeNode || x->IsShownInTree() || y->IsShownInTree())
            Presentation->RebuildTreeChildren(this);
    }
}

// Moves one child and relies on its siblings already being in order. With ids 9, 5, 7 and the
// default comparison, child 7 stops at 5 and is moved before it.
void TData::Reposition(TData* child) {
    if (SortMode <= 0 || ChildCount < 2 || !child || child->Parent != this) return;
    TData* stop = PlaceFor(child);
    if (stop == child->Next) return; // already in place (also: last and ran off the end)
    Unlink(child);
    InsertBefore(child, stop);
    if (PresentationActive()) {
        if (Presentation->GridListedNode() == this) Presentation->GridRefill(this);
        if (child->TreeNode || child->IsShownInTree() ||
            (stop && (stop->TreeNode || stop->IsShownInTree())))
            Presentation->RebuildTreeChildren(this);
    }
}

TData* TData::PlaceFor(TData* child) {
    TData* stop = FirstChild;
    while (stop && (stop == child || CompareChildren(SortMode, stop, child)))
        stop = stop->Next;
    return stop;
}

TData* TData::FindById(int64_t id) {
    if (CreationId == id) return this;
    for (TData* c = FirstChild; c; c = c->Next)
        if (TData* found = c->FindById(id)) return found;
    return nullptr;
}

// Leaves Parent alone, so Swap and Reposition can link the child back in; RemoveChild clears it
// itself.
void TData::Unlink(TData* child) {
    if (child->Prev)
        child->Prev->Next = child->Next;
    else
        FirstChild = child->Next;
    if (child->Next)
        child->Next->Prev = child->Prev;
    else
        LastChild = child->Prev;
    child->Prev = child->Next = nullptr;
    --ChildCount;
    ++listVersion_;
}

// The child must be unlinked already, and a given successor must be in this list. Setting Parent
// is left to the caller.
void TData::InsertBefore(TData* child, TData* before) {
    if (before) {
        child->Next = before;
        child->Prev = before->Prev;
        if (before->Prev)
            before->Prev->Next = child;
        else
            FirstChild = child;
        before->Prev = child;
    } else {
        child->Prev = LastChild;
        child->Next = nullptr;
        if (LastChild)
            LastChild->Next = child;
        else
            FirstChild = child;
        LastChild = child;
    }
    ++ChildCount;
    ++listVersion_;
}

// TDataInterface

void TDataInterface::SetSortMode(uint8_t mode) {
    SortMode = mode;
    orderVersion_ = ~uint64_t(0);
    First();
}

// A rebuild resets only the index, not the current node, so IndexOfCurrent can find the cursor's
// place again in the new order.
void TDataInterface::EnsureOrder() {
    if (orderVersion_ == Owner->ListVersion() && orderMode_ == SortMode) return;
    order_.clear();
    for (TData* c = Owner->FirstChild; c; c = c->Next)
        order_.push_back(c);
    const int mode = SortMode;
    TData* owner = Owner;
    std::stable_sort(order_.begin(), order_.end(), [owner, mode](const TData* a, const TData* b) {
        return owner->CompareChildren(mode, a, b);
    });
    orderVersion_ = Owner->ListVersion();
    orderMode_ = SortMode;
    index_ = -1;
}

// Tries the remembered index first and searches only when it no longer matches. The result is -1
// when the current node has left the list.
int TDataInterface::IndexOfCurrent() {
    EnsureOrder();
    if (!current_) return -1;
    if (index_ >= 0 && index_ < int(order_.size()) && order_[size_t(index_)] == current_)
        return index_;
    auto it = std::find(order_.begin(), order_.end(), current_);
    index_ = it == order_.end() ? -1 : int(it - order_.begin());
    return index_;
}

// The snapshot is walked from its back. Children created as A, B, C are held as C, B, A by the
// default comparison, so First gives A at index 2 and Next gives B at index 1.
TData* TDataInterface::First() {
    if (SortMode == 0) return current_ = Owner->FirstChild;
    EnsureOrder();
    index_ = int(order_.size()) - 1;
    return current_ = order_.empty() ? nullptr : order_.back();
}

TData* TDataInterface::Last() {
    if (SortMode == 0) return current_ = Owner->LastChild;
    EnsureOrder();
    index_ = 0;
    return current_ = order_.empty() ? nullptr : order_.front();
}

// Without a current node it starts at the first child, so a call after the end begins again. With
// mode 0 the current node itself is read, so it must still exist.
TData* TDataInterface::Next() {
    if (SortMode == 0) return current_ = current_ ? current_->Next : Owner->FirstChild;
    if (!current_) return First();
    const int i = IndexOfCurrent();
    if (i <= 0) {
        index_ = -1;
        return current_ = nullptr;
    }
    index_ = i - 1;
    return current_ = order_[size_t(index_)];
}

TData* TDataInterface::Prior() {
    if (SortMode == 0) return current_ = current_ ? current_->Prev : Owner->LastChild;
    if (!current_) return Last();
    const int i = IndexOfCurrent();
    // Past the front of the walk, or with the current node gone from the list, the cursor becomes
    // empty, and the next Prior starts from Last.
    if (i < 0 || i + 1 >= int(order_.size())) {
        index_ = -1;
        return current_ = nullptr;
    }
    index_ = i + 1;
    return current_ = order_[size_t(index_)];
}
