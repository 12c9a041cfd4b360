// The presentation controls on their own, offscreen, with small nodes of the test.
#include "DialogDriver.h"
#include "TestNodes.h"

#include "core/Globals.h"
#include "ui/VDI_ButtonBar.h"
#include "ui/VDI_DataDetailPanel.h"
#include "ui/VDI_DataGrid.h"
#include "ui/VDI_DataTreeView.h"
#include "ui/VDI_StringGrid.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// Drives the data grid, the data tree, the detail panel and the button bar one at a time, without
// the main window. A test hands a control small nodes or handlers, acts on it through calls or
// simulated input, and reads the result back. The nodes are shared state: they record the keys and
// double clicks a control delivers, and the tree stores its items in them. Grid rows count from 1
// because row 0 is the header, while rows of the Qt model behind the grid count from 0.
Q_DECLARE_METATYPE(TData*)

namespace {
// Registered during static initialisation, before a test runs, so that a QSignalSpy can store
// arguments of this pointer type.
const int RowSelectedType = qRegisterMetaType<TData*>();

// Skips the header in row 0, which RowCount includes: a RowCount of 6 gives five texts.
std::vector<std::string> ColumnTexts(const tVdDataGrid& grid, int column) {
    std::vector<std::string> texts;
    for (int r = 1; r < grid.RowCount(); ++r)
        texts.push_back(grid.CellText(column, r).toStdString());
    return texts;
}
} // namespace

TEST(DataGrid, ShowsAtMost4999RowsOfAHugeList) {
    RowList list;
    for (int i = 0; i < 6000; ++i)
        list.AddChild(new Row("r" + std::to_string(i), i));
    tVdDataGrid grid;
    grid.Fill(&list);
    // The header counts as a row, so 4999 shown objects make 5000.
    EXPECT_EQ(grid.RowCount(), 5000);
    // Row 1 holds the first child, so row 4999 holds the one 4998 places further on. The loop
    // creates the rows one after another, which makes their ids consecutive and the offset exact.
    EXPECT_EQ(grid.RowObject(4999)->CreationId,
              static_cast<Row*>(list.FirstChild)->CreationId + 4998);
    EXPECT_EQ(grid.CurrentRow(), 1) << "a new list starts on its first row";
    EXPECT_EQ(grid.CellText(1, 1), "0");
}

TEST(DataGrid, RefillWritesOnlyChangedTextsAndKeepsTheSelection) {
    RowList list;
    std::vector<Row*> rows;
    for (int i = 0; i < 5; ++i) {
        rows.push_back(new Row("r" + std::to_string(i), i));
        list.AddChild(rows.back());
    }
    tVdDataGrid grid;
    grid.Fill(&list);
    grid.SelectObject(rows[3]);
    // The spies start after the first fill and the selection, so they count only what the refill
    // and the later steps emit.
    QSignalSpy changed(&grid.Model(), &QAbstractItemModel::dataChanged);
    QSignalSpy selected(&grid, &tVdDataGrid::rowSelected);
    grid.Fill(&list);
    EXPECT_EQ(changed.count(), 0) << "nothing differs: nothing repaints";
    EXPECT_EQ(grid.CurrentObject(), rows[3]);
    EXPECT_EQ(selected.count(), 0);

    rows[2]->Text = "changed";
    // Writes the rows of one object without a full refill. Exactly one signal may follow, since
    // one text differs.
    grid.RefreshRowsOf(rows[2]);
    ASSERT_EQ(changed.count(), 1);
    // The model counts without the header: rows[2] is model row 2 but grid row 3, as the next
    // check shows.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(grid.CellText(0, 3), "changed");

    // Deleting a node also takes it out of its list, so the refill finds four children, and with
    // the header five rows. The deleted one was the selected one, which forces a new selection.
    delete rows[3];
    grid.Fill(&list);
    EXPECT_EQ(grid.RowCount(), 5);
    EXPECT_EQ(grid.CurrentRow(), 1) << "the remembered row is gone: back to the first";
    // This is the total since the spy was made: the refills and refreshes that kept the selection
    // emitted nothing, and only the fall back to the first row did.
    EXPECT_EQ(selected.count(), 1);

    RowList empty;
    grid.Fill(&empty);
    EXPECT_EQ(grid.RowCount(), 2) << "an empty list keeps one blank row";
    // The blank row stands for no node, so code that reads RowObject has to expect null even for
    // row 1.
    EXPECT_EQ(grid.RowObject(1), nullptr);
    EXPECT_EQ(grid.CellText(0, 1), "");
}

TEST(DataGrid, GroupedListHasGroupRowsThatTheKeyboardSkips) {
    RowList list;
    list.Grouped = true;
    auto* a1 = new Row("a1", 1, "a");
    auto* a2 = new Row("a2", 2, "a");
    auto* b1 = new Row("b1", 3, "b");
    for (Row* r : {a1, a2, b1})
        list.AddChild(r);
    tVdDataGrid grid;
    grid.resize(400, 300);
    grid.show();
    grid.Fill(&list);
    // Three rows, a group row ahead of each of the two groups, and the header make 6. Group a sits
    // on row 1 with its members on 2 and 3, group b on row 4 with its member on 5.
    EXPECT_EQ(grid.RowCount(), 6);
    EXPECT_EQ(ColumnTexts(grid, 0), (std::vector<std::string>{"a", "a1", "a2", "b", "b1"}));
    EXPECT_TRUE(grid.IsGroupRow(1));
    EXPECT_TRUE(grid.IsGroupRow(4));
    EXPECT_EQ(grid.CellText(1, 4), "caption 1");
    EXPECT_FALSE(grid.Sorted) << "a grouped list is never sorted";
    EXPECT_EQ(grid.CurrentRow(), 2) << "row 1 is a group row";

    grid.setFocus();
    // Row 2 to row 3 stays within group a, so the new selection can be checked directly after the
    // key.
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.CurrentObject(), a2);
    QTest::keyClick(&grid, Qt::Key_Down);
    // Row 4 is a group row, so the selection has to go on to row 5. The wait runs the event loop,
    // which allows that second move to come after the key event has returned.
    ASSERT_TRUE(WaitFor([&] { return grid.CurrentObject() == b1; }, 5000))
        << "moving down onto group b selects the row below it";
    QTest::keyClick(&grid, Qt::Key_Up);
    ASSERT_TRUE(WaitFor([&] { return grid.CurrentObject() == a2; }, 5000))
        << "moving up onto group b selects the row above it";
    EXPECT_EQ(a2->keys, "") << "arrow keys are no characters";
}

TEST(DataGrid, HeaderClicksSortAndTheSecondClickReversesTheFirst) {
    RowList list;
    const int keys[] = {3, 1, 2};
    for (int k : keys)
        list.AddChild(new Row("r" + std::to_string(k), k));
    tVdDataGrid grid;
    grid.Fill(&list);
    EXPECT_FALSE(grid.Ascending()) << "a new grid sorts descending first";
    grid.ClickHeader(1);
    // SortMode is the column number plus 1, with 100 added for ascending order: column 1 gives 2
    // descending and 102 ascending, column 0 ascending gives 101.
    EXPECT_EQ(list.SortMode, 2);
    EXPECT_EQ(ColumnTexts(grid, 1), (std::vector<std::string>{"3", "2", "1"}));
    // Only a repeated click on the same column turns the direction round; the click on column 0
    // below keeps ascending.
    grid.ClickHeader(1);
    EXPECT_EQ(list.SortMode, 102);
    EXPECT_EQ(ColumnTexts(grid, 1), (std::vector<std::string>{"1", "2", "3"}));
    grid.ClickHeader(0);
    EXPECT_EQ(list.SortMode, 101) << "another column keeps the direction";
    EXPECT_EQ(grid.SortColumn(), 0);
    EXPECT_TRUE(grid.Model().headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());

    list.Sortable = false;
    grid.Fill(&list);
    // Clicks a column other than the sorted one, so a sort that did happen would show as a
    // SortMode different from 101.
    grid.ClickHeader(1);
    EXPECT_EQ(list.SortMode, 101) << "an unsortable list ignores clicks";
}

TEST(DataGrid, DeleteAndFullStopReachTheRowAndDoubleClickOpensIt) {
    RowList list;
    auto* row = new Row("r", 1);
    list.AddChild(row);
    tVdDataGrid grid;
    grid.resize(300, 200);
    grid.show();
    grid.Fill(&list);
    QTest::keyClick(&grid, Qt::Key_Delete);
    QTest::keyClick(&grid, '.');
    QTest::keyClick(&grid, 'x');
    // The Delete key reaches the row as a full stop, the same character as the typed one, hence
    // two of them before the x.
    EXPECT_EQ(row->keys, "..x");
    const QRect cell = grid.visualRect(grid.Model().index(0, 0));
    // Item views take mouse events on their viewport, and visualRect gives coordinates of that
    // viewport. Model index (0, 0) is the first row below the header.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(row->opened, 1);
}

TEST(DataGrid, SwappedRowsExchangeTextsAndObjects) {
    RowList list;
    auto* a = new Row("a", 1);
    auto* b = new Row("b", 2);
    auto* c = new Row("c", 3);
    for (Row* r : {a, b, c})
        list.AddChild(r);
    tVdDataGrid grid;
    grid.Fill(&list);
    grid.SwapRows(a, c);
    EXPECT_EQ(ColumnTexts(grid, 0), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(grid.RowObject(1), c);
    // Selecting by object needs the lookup from object to row. If the swap moved only the texts,
    // this would land on a's former row 1.
    grid.SelectObject(a);
    EXPECT_EQ(grid.CurrentRow(), 3) << "the objects' rows are known after the swap";
}

TEST(DataTreeView, BuildsShownNodesRebuildsAfterSwapsAndDeliversKeys) {
    RowList root;
    root.Text = "root";
    auto* shown = new RowList;
    shown->Text = "shown";
    auto* hidden = new RowList;
    hidden->Text = "hidden";
    hidden->ShowInTree = false;
    hidden->AddChild(new RowList); // below a hidden node: never shown
    auto* last = new RowList;
    last->Text = "last";
    for (TData* n :
         {static_cast<TData*>(shown), static_cast<TData*>(hidden), static_cast<TData*>(last)})
        root.AddChild(n);
    auto* grandchild = new RowList;
    grandchild->Text = "grandchild";
    shown->AddChild(grandchild);

    tVdDataTreeView tree;
    tree.SetRoot(&root);
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree.topLevelItem(0);
    EXPECT_EQ(tree.SelectedNode(), &root);
    ASSERT_EQ(top->childCount(), 2);
    EXPECT_EQ(top->child(0)->text(0), "shown");
    EXPECT_EQ(top->child(1)->text(0), "last");
    // A node that is not shown has no tree item, so code using TreeNode must allow for null.
    EXPECT_EQ(hidden->TreeNode, nullptr);
    EXPECT_EQ(shown->TreeNode, top->child(0));

    // Selects a child that is about to move, so the rebuild has a selection to carry over.
    tree.setCurrentItem(last->TreeNode);
    TData* x = shown;
    TData* y = last;
    root.Swap(x, y); // no window active: the tree is rebuilt by hand
    // Only the items below the root's item are replaced or reordered; top itself stays valid and
    // is read again below.
    tree.RebuildChildren(&root);
    EXPECT_EQ(top->child(0)->text(0), "last");
    EXPECT_EQ(top->child(1)->text(0), "shown");
    EXPECT_EQ(tree.SelectedNode(), last) << "the selection follows its node";
    ASSERT_EQ(top->child(1)->childCount(), 1) << "the grandchild moved with its parent";
    EXPECT_EQ(top->child(1)->child(0)->text(0), "grandchild");
    EXPECT_EQ(top->child(0)->childCount(), 0);

    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Delete);
    // As in the grid, the Delete key arrives at the selected node as a full stop.
    EXPECT_EQ(last->keys, ".");
}

namespace {
// A node with its own controls that counts how they are made.
struct PanelNode : Row {
    int built = 0, updated = 0;
    PanelNode() {
        // With this off, showing the same node again updates the existing controls; the test turns
        // it on later to force a rebuild.
        RebuildDetailPanel = false;
        DetailColCount = 2;
        DetailRowCount = 2;
        DetailGridWidth = 200;
    }
    std::string GetTitle() const override { return "Panel " + Text; }
    int GetDetailColWidth(int) const override { return 80; }
    std::string GetDetailCell(int column, int row, int& style) const override {
        style = row == 0 ? StyleBold : 0;
        return std::to_string(column) + ":" + std::to_string(row);
    }
    void BuildDetailPanel(PanelBuilder& panel) override {
        ++built;
        // The builder returns a number for each control. It is kept because UpdateDetailPanel can
        // address the control only by it, and it holds only while this node's controls stand.
        label = panel.AddLabel(0, 10, 10, "built " + Text);
        gauge = panel.AddGauge(0, 10, 40, 50, 50, 10);
    }
    void UpdateDetailPanel(PanelBuilder& panel) override {
        ++updated;
        panel.SetText(label, "updated " + Text);
        panel.SetGauge(gauge, 60);
    }
    void FillButtonBar(ButtonBar& bar) override {
        bar.AddLeft(
            "One", 1, [] {}, 1);
        bar.AddLeft(
            "Two", 2, [] {}, 1);
    }
    bool IsButtonEnabled(int id) const override { return id != 2; }
    int label = 0, gauge = 0;
};
} // namespace

TEST(DataDetailPanel, UpdatesItsOwnControlsUntilAnotherNodeIsShown) {
    PanelNode a, b;
    a.Text = "a";
    b.Text = "b";
    tVdDataDetailPanel panel;
    panel.resize(600, 300);
    panel.show();
    panel.Show(&a);
    // The first call builds and does not update, the second updates and does not build, so both
    // counters stand at 1.
    panel.Show(&a);
    EXPECT_EQ(a.built, 1);
    EXPECT_EQ(a.updated, 1);
    auto* label = qobject_cast<QLabel*>(panel.Builder().Control(a.label));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "updated a");
    EXPECT_EQ(panel.TextGrid().Cell(1, 0), "1:0");
    EXPECT_EQ(panel.TextGrid().CellStyle(1, 0), StyleBold);
    EXPECT_TRUE(panel.ButtonBarControl().Button(1)->isEnabled());
    EXPECT_FALSE(panel.ButtonBarControl().Button(2)->isEnabled());

    panel.Show(&b);
    panel.Show(&a);
    EXPECT_EQ(a.built, 2) << "another node in between: rebuilt";
    // These are the label and the gauge of a; leftovers of b would make it 4.
    EXPECT_EQ(panel.Builder().Count(), 2) << "the controls of b are gone";

    a.RebuildDetailPanel = true;
    // The node is already shown, so only the flag can cause this third build.
    panel.Show(&a);
    EXPECT_EQ(a.built, 3);
    panel.Show(nullptr);
    EXPECT_EQ(panel.Builder().Count(), 0);
    EXPECT_EQ(panel.ButtonBarControl().LeftCount(), 0);
}

TEST(ButtonBar, TwelveButtonsASideAndOnlyLowLeftIdsReachTheMenu) {
    tVdButtonBar bar;
    bar.resize(2000, 32);
    for (int i = 1; i <= 13; ++i)
        bar.AddLeft(
            "L" + std::to_string(i), i, [] {}, 0);
    bar.AddRight(
        "Right", 5, [] {}, 1);
    EXPECT_EQ(bar.LeftCount(), 12) << "the thirteenth is ignored";
    EXPECT_EQ(bar.Button(13), nullptr);
    EXPECT_EQ(bar.RightCount(), 1);
    EXPECT_EQ(bar.Button(1)->width(), 30);

    tVdButtonBar ids;
    int clicked = 0;
    ids.AddLeft(
        "Low", 99, [&] { ++clicked; }, 1);
    ids.AddLeft(
        "High", 100, [] {}, 1);
    ids.AddLeft(
        "Off", 7, [] {}, 1);
    ids.AddRight(
        "Right", 3, [] {}, 1);
    // The handler gets the id and writes its answer through the reference; RefreshButtonStates
    // then applies it to the buttons.
    ids.onEnableDisable = [](int id, bool& enabled) { enabled = id != 7; };
    ids.RefreshButtonStates();
    EXPECT_FALSE(ids.Button(7)->isEnabled());
    QMenu menu;
    ids.AddToMenu(menu);
    // The menu takes left buttons with ids below 100: 99 and 7 go in, 100 is the first one left
    // out, and 3 is left out because it is on the right.
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), "Low");
    EXPECT_EQ(menu.actions()[1]->text(), "Off");
    EXPECT_FALSE(menu.actions()[1]->isEnabled());
    // The menu entry runs the handler of its button.
    menu.actions()[0]->trigger();
    EXPECT_EQ(clicked, 1);
    ids.Clear();
    EXPECT_EQ(ids.LeftCount() + ids.RightCount(), 0);
}

TEST(DataGrid, ScrollingCarriesTheCurrentRowIntoView) {
    RowList list;
    for (int i = 0; i < 200; ++i)
        list.AddChild(new Row("r" + std::to_string(i), i));
    tVdDataGrid grid;
    grid.resize(300, 200);
    grid.show();
    grid.Fill(&list);
    ASSERT_EQ(grid.CurrentRow(), 1);
    grid.verticalScrollBar()->setValue(50);
    // rowAt gives a model row, so 1 is added for the header. Row 1 has left the view at the top,
    // and the selection moves to the nearest row still visible.
    EXPECT_EQ(grid.CurrentRow(), grid.rowAt(0) + 1) << "the first visible row";
    grid.verticalScrollBar()->setValue(10);
    // Scrolling back leaves the current row below the view, so this time the nearest visible row
    // is the last one.
    EXPECT_EQ(grid.CurrentRow(), grid.rowAt(grid.viewport()->height() - 1) + 1)
        << "the last visible row";
}
