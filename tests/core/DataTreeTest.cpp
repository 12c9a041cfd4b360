/*
 * Checks the child list of a tree node: moving, removing, sorting, swapping and finding children,
 * walking them with a cursor, and what the model asks of the window meanwhile. Tests build small
 * trees with AddItems and compare the links in both directions through ExpectList. Those that
 * concern the window install a RecordingView through WithWindow, which sets the globals
 * Presentation and GuiActive, and then read its log of calls. The log starts empty because
 * children are added before the window is installed. Cursor results are compared with
 * ReferenceWalk, a slow search that needs nothing but the comparison function.
 */
#include "core/Data.h"

#include "TestApplication.h"
#include "core/Globals.h"
#include "platform/Random.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace {

// Does not override CompareChildren, so a list of this type sorts by the inherited order whatever
// its keys are. The caption is the name, which makes entries in the view's log readable.
struct Item : TData {
    explicit Item(std::string name = {}, int key = 0) : Name(std::move(name)), Key(key) {}
    std::string GetCaption() const override { return Name; }
    std::string Name;
    int Key;
};

// Mode 1: Key ascending, mode 2: Key descending; ties go to the older node in mode 1
// and to the newer one in mode 2.
struct KeyedList : Item {
    using Item::Item;
    // Returns true when x belongs before y in the sorted list. The casts require every child to be
    // an Item. Falling back to CreationId leaves no two different nodes equal, so each mode has
    // exactly one right order: with keys 5 and 5 and ids 8 and 9, mode 1 puts 8 first and mode 2
    // puts 9 first.
    bool CompareChildren(int mode, const TData* x, const TData* y) const override {
        const int kx = static_cast<const Item*>(x)->Key;
        const int ky = static_cast<const Item*>(y)->Key;
        if (mode == 1) return kx != ky ? kx < ky : x->CreationId < y->CreationId;
        if (mode == 2) return kx != ky ? kx > ky : x->CreationId > y->CreationId;
        return TData::CompareChildren(mode, x, y);
    }
};

std::vector<TData*> ListOrder(const TData& parent) {
    std::vector<TData*> order;
    for (TData* c = parent.FirstChild; c; c = c->Next)
        order.push_back(c);
    return order;
}

// Checks both directions of the child list against the expected order.
void ExpectList(const TData& parent, const std::vector<TData*>& expected) {
    EXPECT_EQ(ListOrder(parent), expected);
    std::vector<TData*> backwards;
    for (TData* c = parent.LastChild; c; c = c->Prev)
        backwards.push_back(c);
    // Walking Prev from the last child must give the exact reverse; a Prev link left stale by a
    // move would not show in the walk along Next.
    EXPECT_EQ(backwards, std::vector<TData*>(expected.rbegin(), expected.rend()));
    EXPECT_EQ(parent.ChildCount, int(expected.size()));
    EXPECT_EQ(parent.FirstChild, expected.empty() ? nullptr : expected.front());
    EXPECT_EQ(parent.LastChild, expected.empty() ? nullptr : expected.back());
    for (TData* c : expected)
        EXPECT_EQ(c->Parent, &parent);
}

// Nodes are created in index order, so a higher index means a newer node with a larger CreationId.
// Tests rely on this when they expect newest first. The key function receives the index.
std::vector<Item*> AddItems(TData& parent, int count, const std::function<int(int)>& key) {
    std::vector<Item*> items;
    for (int i = 0; i < count; ++i) {
        items.push_back(new Item("item" + std::to_string(i), key(i)));
        parent.AddChild(items.back());
    }
    return items;
}

// Records what the model asks of the window and plays a tree and a grid.
class RecordingView : public PresentationObserver {
public:
    std::vector<std::string> calls;
    TData* selectedTreeNode = nullptr;
    TData* listed = nullptr;
    TData* current = nullptr;
    // Runs inside BusyProgress, that is, in the middle of a sort, and so lets a test change the
    // list at that moment.
    std::function<void(int)> onProgress;
    int busyMaximum = -1;
    std::string busyTexts;

    // The handle is the address of an int in cells_ and is never read as a TreeItem; it serves
    // only as the key that leads back to the node in nodes_. Tests also call this directly, to
    // give a node its tree item without a "create" entry in the log.
    TreeItem* NewItem(TData* node) {
        cells_.push_back(0);
        auto* item = reinterpret_cast<TreeItem*>(&cells_.back());
        nodes_[item] = node;
        node->TreeNode = item;
        return item;
    }
    // Gives the first occurrence, or calls.size() when the call was not made. On the left side of
    // an order check a missing call therefore fails, since no index is larger.
    size_t IndexOf(const std::string& call) const {
        return size_t(std::find(calls.begin(), calls.end(), call) - calls.begin());
    }
    bool Has(const std::string& call) const { return IndexOf(call) < calls.size(); }

    TreeItem* CreateTreeItem(TreeItem*, TData* node) override {
        calls.push_back("create " + node->GetCaption());
        return NewItem(node);
    }
    void SetTreeItemText(TreeItem* item, const std::string& text) override {
        calls.push_back("text " + nodes_[item]->GetCaption() + "=" + text);
    }
    void FreeTreeItem(TreeItem*) override { calls.push_back("free item"); }
    bool IsTreeItemSelected(TreeItem* item) override { return nodes_[item] == selectedTreeNode; }
    void SelectTreeItemBefore(TreeItem*) override { calls.push_back("select item before"); }
    void CollapseTreeItem(TreeItem* item) override {
        calls.push_back("collapse " + nodes_[item]->GetCaption());
    }
    void FocusTree() override { calls.push_back("focus tree"); }
    TData* SelectedTreeNode() override { return selectedTreeNode; }
    void RebuildTreeChildren(TData* node) override {
        calls.push_back("rebuild tree " + node->GetCaption());
    }
    bool GridExists() override { return true; }
    TData* GridListedNode() override { return listed; }
    TData* GridCurrentObject() override { return current; }
    // Updates current as a real grid would, so that a test can read the resulting selection as
    // well as the call.
    void GridSelectObject(TData* node) override {
        current = node;
        calls.push_back("grid select " + node->GetCaption());
    }
    void GridRefill(TData* node) override { calls.push_back("grid refill " + node->GetCaption()); }
    // Row and panel refreshes leave no entry, so they do not disturb a test that compares the
    // whole log.
    void GridRefreshRowsOf(TData*) override {}
    void GridSwapRows(TData*, TData*) override { calls.push_back("grid swap"); }
    void RefreshTopPanel(TData*) override {}
    void RefreshBottomPanel(TData*) override {}
    void ShowNode(TData* node) override { calls.push_back("show " + node->GetCaption()); }
    void BusyShow(const std::string& caption, const std::string& title,
                  const std::string& explanation, int maximum) override {
        calls.push_back("busy show");
        busyTexts = caption + "|" + title + "|" + explanation;
        busyMaximum = maximum;
    }
    void BusyProgress(int position) override {
        calls.push_back("progress " + std::to_string(position));
        // The call is logged first, so whatever the hook causes appears after its progress entry.
        if (onProgress) onProgress(position);
    }
    void BusyHide() override { calls.push_back("busy hide"); }

private:
    // A deque because push_back leaves the addresses of existing elements valid; in a vector,
    // growth would move the cells and break the handles already given out.
    std::deque<int> cells_;
    std::map<TreeItem*, TData*> nodes_;
};

// Installs the view as the window for the lifetime of the object.
class WithWindow {
public:
    // The pointer is set before the flag, and the destructor clears them in the opposite order, so
    // GuiActive is not true while Presentation is null. Tests declare this object after the view
    // and the root of their tree, so it goes first and the tree is destroyed with no window
    // installed.
    explicit WithWindow(RecordingView& view) {
        Presentation = &view;
        GuiActive = true;
    }
    ~WithWindow() {
        GuiActive = false;
        Presentation = nullptr;
    }
};

TEST(DataTreeTest, AddChildMovesANodeFromItsParentToTheEnd) {
    Item a("a"), b("b");
    auto inA = AddItems(a, 3, [](int) { return 0; });
    auto inB = AddItems(b, 2, [](int) { return 0; });

    b.AddChild(inA[1]);
    ExpectList(a, {inA[0], inA[2]});
    ExpectList(b, {inB[0], inB[1], inA[1]});

    b.AddChild(inB[0]); // its own parent: moved to the end as well
    ExpectList(b, {inB[1], inA[1], inB[0]});
}

// Four rows cover the first, a middle and the last one. Removing row 0 selects row 1 and removing
// row 1 selects row 2; row 3 has no next row, so row 2 is selected.
TEST(DataTreeTest, RemovingTheGridSelectionSelectsTheNextRowOrThePreviousWhenLast) {
    struct Case {
        int removed;
        int selectedAfter;
    };
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{3, 2}}) {
        SCOPED_TRACE(c.removed);
        RecordingView view;
        Item list("list");
        auto items = AddItems(list, 4, [](int) { return 0; });
        WithWindow window(view);
        view.listed = &list;
        view.current = items[size_t(c.removed)];
        list.RemoveChild(items[size_t(c.removed)]);
        EXPECT_EQ(view.current, items[size_t(c.selectedAfter)]);
        EXPECT_EQ(items[size_t(c.removed)]->Parent, nullptr);
        // RemoveChild only unlinks the node. With no parent left, it is the test's to delete.
        delete items[size_t(c.removed)];
    }
}

TEST(DataTreeTest, SortOfMoreThan250ChildrenInTheTreeShowsTheBusyWindow) {
    // The two counts stand on either side of the limit: 250 children sort without the busy window,
    // 251 with it.
    for (int count : {250, 251}) {
        SCOPED_TRACE(count);
        RecordingView view;
        Item root("Vandrel");
        auto* list = new Item("Downloads");
        list->ShowInTree = true;
        list->SortMode = 1;
        root.AddChild(list);
        auto items = AddItems(*list, count, [](int) { return 0; });
        WithWindow window(view);
        view.NewItem(&root);
        view.NewItem(list);
        view.listed = list;
        // Starts on a row that is not first after the sort, so that the move of the selection can
        // be seen.
        view.current = items[5];

        list->Sort();

        const bool visible = count > 250;
        EXPECT_EQ(view.Has("busy show"), visible);
        EXPECT_EQ(view.Has("busy hide"), visible);
        // Item has no order of its own, so mode 1 falls to the inherited one, newest first, and
        // the child added last leads.
        EXPECT_EQ(view.current, items.back()); // the newest is first
        EXPECT_EQ(view.calls.back(), "grid select item" + std::to_string(count - 1));
        // The grid shows the new order before the first row is selected.
        EXPECT_LT(view.IndexOf("grid refill Downloads"),
                  view.IndexOf("grid select item" + std::to_string(count - 1)));
        if (!visible) {
            EXPECT_FALSE(view.Has("show Vandrel"));
            continue;
        }
        EXPECT_EQ(view.busyTexts, "One moment please ... sorting |Downloads - Sorting|"
                                  "Items are being sorted, please wait a moment.");
        // The maximum is the number of children. Progress is looked for at 10 and at 250, the last
        // multiple of ten within 251.
        EXPECT_EQ(view.busyMaximum, 251);
        // These checks together fix the sequence: the parent is shown, the list collapses, the
        // busy window appears, progress runs, the window hides, and only then is the list shown
        // again.
        EXPECT_LT(view.IndexOf("show Vandrel"), view.IndexOf("collapse Downloads"));
        EXPECT_LT(view.IndexOf("collapse Downloads"), view.IndexOf("busy show"));
        EXPECT_LT(view.IndexOf("focus tree"), view.IndexOf("progress 10"));
        EXPECT_TRUE(view.Has("progress 250"));
        EXPECT_LT(view.IndexOf("progress 250"), view.IndexOf("busy hide"));
        EXPECT_LT(view.IndexOf("busy hide"), view.IndexOf("show Downloads"));
    }
}

TEST(DataTreeTest, ChangesFromTheBusyWindowsMessageLoopFindAConsistentList) {
    RecordingView view;
    Item list("list");
    list.ShowInTree = true;
    list.SortMode = 1;
    // 300 children are above the limit for the busy window; without it there would be no progress
    // calls and the hook would not run.
    auto items = AddItems(list, 300, [](int) { return 0; });
    WithWindow window(view);
    Item* late = nullptr;
    view.onProgress = [&](int position) {
        if (position == 10) list.AddChild(late = new Item("late"));
        // Takes out the oldest child while the sort is under way. It must neither return to the
        // list when the sort ends nor leave a broken link.
        if (position == 20) list.RemoveChild(items[0]);
    };
    list.Sort();
    // Proves that the hook ran at position 10; otherwise the checks below would say nothing about
    // changes during a sort.
    ASSERT_NE(late, nullptr);
    // The late child found its sorted place (the front: it is the newest) on being added.
    std::vector<TData*> expected = {late};
    // The range runs from items[299] down to items[1]; ending one short of rend leaves out
    // items[0], which was removed. With the late node that makes 300 again.
    expected.insert(expected.end(), items.rbegin(), items.rend() - 1);
    ExpectList(list, expected);
    delete items[0];
}

TEST(DataTreeTest, InheritedOrderSortsNewestFirstAndTheCursorStartsAtTheOldest) {
    Item list("list");
    list.SortMode = 7;
    auto items = AddItems(list, 5, [](int) { return 0; });
    auto cursor = list.GetInterface();
    // Setting the mode also places the cursor on its first node, so Current answers without a call
    // of First.
    cursor->SetSortMode(7);
    EXPECT_EQ(cursor->Current(), items[0]);
    EXPECT_EQ(cursor->Next(), items[1]);

    list.Sort();
    ExpectList(list, {items[4], items[3], items[2], items[1], items[0]});
    // The list now stands in the opposite order, yet the cursor gives the same ends: it follows
    // the comparison, not the links.
    EXPECT_EQ(cursor->First(), items[0]);
    EXPECT_EQ(cursor->Last(), items[4]);
}

// The cursor walk as the quadratic scans define it, on the list as it stands.
struct ReferenceWalk {
    const TData& owner;
    int mode;
    // True when x sorts before y. The cursor runs against the sort order, so its first node is the
    // one that sorts last.
    bool Before(const TData* x, const TData* y) const { return owner.CompareChildren(mode, x, y); }
    TData* First() const {
        TData* taken = owner.FirstChild;
        for (TData* c = taken ? taken->Next : nullptr; c; c = c->Next)
            if (Before(taken, c)) taken = c;
        return taken;
    }
    TData* Last() const {
        TData* taken = owner.FirstChild;
        for (TData* c = taken ? taken->Next : nullptr; c; c = c->Next)
            if (Before(c, taken)) taken = c;
        return taken;
    }
    // Of the nodes that sort before current, takes the one that sorts last. With keys 10, 20 and
    // 30 in mode 1, First gives 30, Next(30) chooses 20 from 10 and 20, and Next(10) finds none
    // and returns null. Null as input starts again at First.
    TData* Next(TData* current) const {
        if (!current) return First();
        TData* taken = nullptr;
        for (TData* c = owner.FirstChild; c; c = c->Next)
            if (Before(c, current) && (!taken || Before(taken, c))) taken = c;
        return taken;
    }
    // The mirror of Next: of the nodes that sort after current, takes the one that sorts first. In
    // the same example Prior(10) gives 20.
    TData* Prior(TData* current) const {
        if (!current) return Last();
        TData* taken = nullptr;
        for (TData* c = owner.FirstChild; c; c = c->Next)
            if (Before(current, c) && (!taken || Before(c, taken))) taken = c;
        return taken;
    }
};

// Collects at most bound + 1 nodes, so a step function that goes round in circles still ends, and
// the extra node makes the size differ from the expected count.
std::vector<TData*> Walk(TData* first, const std::function<TData*(TData*)>& step, size_t bound) {
    std::vector<TData*> walked;
    for (TData* c = first; c && walked.size() <= bound; c = step(c))
        walked.push_back(c);
    return walked;
}

TEST(DataTreeTest, CursorWalksTheReverseOfSortAsTheQuadraticScansDo) {
    Random::Seed(99);
    KeyedList list("list");
    const int count = 300;
    // 300 nodes share 25 possible keys, so many are equal and the tie rule by CreationId is tested
    // too.
    auto items = AddItems(list, count, [](int) { return int(Random::Below(25)); });
    auto cursor = list.GetInterface();
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        const ReferenceWalk ref{list, mode};
        if (mode == 1)
            cursor->SetSortMode(uint8_t(mode));
        else
            cursor->SortMode = uint8_t(mode); // set directly, as callers may
        const auto forward = Walk(
            cursor->First(), [&](TData*) { return cursor->Next(); }, count);
        // Both walks move the same cursor, so the forward walk must be complete before this one
        // starts. The step ignores its argument because the cursor keeps its own position.
        const auto backward = Walk(
            cursor->Last(), [&](TData*) { return cursor->Prior(); }, count);
        EXPECT_EQ(forward, Walk(
                               ref.First(), [&](TData* c) { return ref.Next(c); }, count));
        EXPECT_EQ(backward, Walk(
                                ref.Last(), [&](TData* c) { return ref.Prior(c); }, count));
        ASSERT_EQ(forward.size(), size_t(count));
        // The backward walk ended by stepping beyond the last node, which leaves the cursor on
        // none.
        EXPECT_EQ(cursor->Current(), nullptr);
        EXPECT_EQ(cursor->Next(), ref.First()); // past the end, Next starts again

        list.SortMode = mode;
        // Sorting also means that the second mode starts from a list ordered by the first, not
        // from the order of insertion.
        list.Sort();
        const auto sorted = ListOrder(list);
        EXPECT_EQ(sorted, std::vector<TData*>(forward.rbegin(), forward.rend()));
        for (size_t i = 1; i < sorted.size(); ++i)
            EXPECT_TRUE(list.CompareChildren(mode, sorted[i - 1], sorted[i])) << i;
        EXPECT_EQ(cursor->First(), forward.front()); // the order does not depend on the list
    }
}

TEST(DataTreeTest, RepositionMovesAChildToItsSortedPlace) {
    KeyedList list("list");
    list.SortMode = 1;
    auto items = AddItems(list, 6, [](int i) { return i * 10; });
    struct Case {
        int item;
        int newKey;
        std::vector<int> order;
    };
    // The cases build on each other: keys start as 0, 10, 20, 30, 40, 50 and each case continues
    // from the order before it. In the fourth, item 5 gets key 10, equal to that of the older item
    // 1, and so lands right behind it, before item 3 with key 30.
    const Case cases[] = {
        {2, 25, {0, 1, 2, 3, 4, 5}}, // still between its neighbours: stays
        {2, 99, {0, 1, 3, 4, 5, 2}}, // to the end
        {4, -1, {4, 0, 1, 3, 5, 2}}, // to the front
        {5, 10, {4, 0, 1, 5, 3, 2}}, // ties go after the older node
        {2, 99, {4, 0, 1, 5, 3, 2}}, // last and still last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // The key changes first, because Reposition finds the place by comparing the child as it
        // is now.
        items[size_t(c.item)]->Key = c.newKey;
        list.Reposition(items[size_t(c.item)]);
        std::vector<TData*> expected;
        for (int i : c.order)
            expected.push_back(items[size_t(i)]);
        ExpectList(list, expected);
    }
}

TEST(DataTreeTest, SwapExchangesPlacesAndTheCallersReferences) {
    struct Case {
        int count, a, b;
    };
    // Neighbours in both argument orders, nodes further apart, both ends, and a list of just two,
    // where the swapped nodes are the first and last child at once.
    const Case cases[] = {{5, 1, 2}, {5, 2, 1}, {5, 1, 3}, {5, 0, 4}, {5, 4, 0},
                          {5, 0, 1}, {5, 3, 4}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << ": " << c.a << " <-> " << c.b);
        Item list("list");
        auto items = AddItems(list, c.count, [](int) { return 0; });
        std::vector<TData*> expected(items.begin(), items.end());
        std::swap(expected[size_t(c.a)], expected[size_t(c.b)]);
        // Swap takes its arguments by reference and exchanges them as well, hence separate
        // variables. Afterwards a names the node that now stands in the place where a's node stood
        // before.
        TData* a = items[size_t(c.a)];
        TData* b = items[size_t(c.b)];
        list.Swap(a, b);
        ExpectList(list, expected);
        EXPECT_EQ(a, items[size_t(c.b)]);
        EXPECT_EQ(b, items[size_t(c.a)]);
    }
}

TEST(DataTreeTest, FindByIdFindsLivingNodesOnly) {
    Item root("root");
    auto* branch = new Item("branch");
    root.AddChild(branch);
    auto leaves = AddItems(*branch, 3, [](int) { return 0; });
    // Kept aside because the node cannot be asked for its id once it is deleted.
    const int64_t id = leaves[1]->CreationId;
    EXPECT_EQ(root.FindById(id), leaves[1]);
    EXPECT_EQ(root.FindById(root.CreationId), &root);
    delete leaves[1];
    EXPECT_EQ(root.FindById(id), nullptr);
    // Deleting the leaf also took it out of its parent's list.
    EXPECT_EQ(branch->ChildCount, 2);
}

TEST(DataTreeTest, ChangeStopsClimbingAtAParentWithRefreshDisabled) {
    for (bool parentRefresh : {true, false}) {
        SCOPED_TRACE(parentRefresh);
        RecordingView view;
        Item root("root");
        auto* parent = new Item("parent");
        auto* child = new Item("child");
        root.AddChild(parent);
        parent->AddChild(child);
        WithWindow window(view);
        for (TData* node :
             {static_cast<TData*>(&root), static_cast<TData*>(parent), static_cast<TData*>(child)})
            view.NewItem(node);
        // With refresh disabled on the parent, neither it nor the root above it gets a new text;
        // only the child's own text is set.
        parent->RefreshEnabled = parentRefresh;
        child->Changed();
        std::vector<std::string> expected = {"text child=child"};
        if (parentRefresh)
            expected.insert(expected.end(), {"text parent=parent", "text root=root"});
        EXPECT_EQ(view.calls, expected);
    }
}

// The first ids of a run are only seen in a process of their own: this program is run
// again with only the test below, which prints what its first two nodes got.
TEST(DataTreeTest, FirstNodeOfARunGetsTheIdAfterTheSmallestValue) {
    // applicationFilePath needs an application object.
    EnsureApplication();
    QProcess run;
    // A copy of the environment with one variable added: the second run sees it, while this
    // process stays unchanged.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VANDREL_PRINT_FIRST_IDS", "1");
    run.setProcessEnvironment(environment);
    run.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=DataTreeFreshRun.PrintsTheFirstIds"});
    ASSERT_TRUE(run.waitForFinished(30000));
    const QString output = QString::fromUtf8(run.readAllStandardOutput());
    // Ids count up from the smallest signed 64-bit value, 8000000000000000 in hexadecimal, and the
    // first node gets that plus one. The search is for a part of the output, since the test
    // framework prints its own lines around it.
    EXPECT_TRUE(output.contains("first ids 8000000000000001 8000000000000002"))
        << output.toStdString();
}

TEST(DataTreeFreshRun, PrintsTheFirstIds) {
    // In an ordinary run other tests may already have created nodes and used up the first ids, so
    // the test does nothing unless the variable is set.
    if (qEnvironmentVariableIsEmpty("VANDREL_PRINT_FIRST_IDS"))
        GTEST_SKIP() << "run by FirstNodeOfARunGetsTheIdAfterTheSmallestValue";
    TData first;
    TData second;
    std::printf("first ids %016llx %016llx\n", (unsigned long long)first.CreationId,
                (unsigned long long)second.CreationId);
}

} // namespace
