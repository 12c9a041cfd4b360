/*
 * Builds the main window and turns selections and model changes into what the tree, the grid and
 * the two detail panels show. A selection in the tree, a history step or a call from the model
 * leads to ShowNode, which fills the top panel and the grid, and to ShowRow, which fills the
 * bottom panel. Refreshes of the list and the top panel are mostly collected in two flags and
 * carried out by a single-shot timer. Both paths share current_, which ShowNode sets and the end
 * of the node's tree item clears. Attach makes the window known to the model; Detach withdraws it
 * and drops the waiting refreshes.
 */
#include "ui/FRM_Main.h"

#include "core/Data.h"
#include "core/Globals.h"
#include "core/UserIO.h"
#include "ui/FRM_Busy.h"
#include "ui/ImageList.h"
#include "ui/QtText.h"
#include "ui/User_IOSkin.h"
#include "ui/VDI_ButtonBar.h"
#include "ui/VDI_DataDetailPanel.h"
#include "ui/VDI_DataGrid.h"
#include "ui/VDI_DataTreeView.h"
#include "ui/VDI_StringGrid.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <utility>

namespace {
// The starting width in pixels of the tree side. The user can drag the splitter from there, down
// to the minimum of 160 set in the constructor.
constexpr int LeftPanelWidth = 258;
// A list that changes all the time is drawn again at most this often: a person sees no
// faster change, and each refill repaints every changed row.
constexpr qint64 RefreshSpacingMs = 100;

// Plain widgets paint with the Window colours and item views with Base and Text, so both pairs are
// set. Without the auto-fill a plain child widget would let its parent's background show through.
void SetBackground(QWidget& widget, const QColor& background, const QColor& text = Qt::black) {
    QPalette p = widget.palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    widget.setPalette(p);
    widget.setAutoFillBackground(true);
}
} // namespace

// The widgets are created without a parent; the layouts and the splitter adopt them further down,
// so the window frees them with itself.
TFrmMain::TFrmMain(QWidget* parent)
    : QMainWindow(parent), mainBar_(new tVdButtonBar), tree_(new tVdDataTreeView),
      messages_(new tVdStringGrid), grid_(new tVdDataGrid), top_(new tVdDataDetailPanel),
      bottom_(new tVdDataDetailPanel), busy_(new TFrmBusy(this)), refreshTimer_(new QTimer(this)) {
    // One shot per start: only RefreshSoon starts it again, so an idle window does no work.
    refreshTimer_->setSingleShot(true);
    connect(refreshTimer_, &QTimer::timeout, this, [this] { RefreshNow(); });
    setWindowIcon(ImageList::ProgramIcon());
    setMinimumSize(800, 560);

    mainBar_->setFixedHeight(40);

    auto* separation = new QWidget;
    separation->setFixedHeight(8);
    SetBackground(*separation, UserIOSkin().separation);
    messages_->setFixedHeight(99);
    // Two messages of three rows each. Six rows of 16 pixels take 96 of the 99 pixels of height.
    messages_->SetSize(2, 6);
    messages_->SetColumnWidth(0, 40);
    messages_->SetColumnWidth(1, 800);
    messages_->SetRowHeight(16);

    auto* left = new QWidget;
    left->setMinimumWidth(160);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    // The tree takes the spare height; the two widgets below it have fixed heights.
    leftLayout->addWidget(tree_, 1);
    leftLayout->addWidget(separation);
    leftLayout->addWidget(messages_);

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(top_);
    rightLayout->addWidget(grid_, 1);
    rightLayout->addWidget(bottom_);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // Extra width goes to the right side, so the tree keeps its width when the window grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({LeftPanelWidth, 1000});
    splitter->setChildrenCollapsible(false);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mainBar_);
    layout->addWidget(splitter, 1);
    setCentralWidget(central);

    top_->SetTitleSize(24);
    bottom_->SetTitleSize(14);
    ApplyColours();

    connect(tree_, &tVdDataTreeView::nodeSelected, this,
            [this](TData* node) { TreeSelected(node); });
    connect(grid_, &tVdDataGrid::rowSelected, this,
            [this](TData* object) { ShowRow(object, false); });
    // The node is shown before the menu opens, because the menu is built from the buttons the
    // panels hold at that moment. With a null node the menu belongs to what is already shown.
    connect(tree_, &tVdDataTreeView::contextMenuAt, this, [this](TData* node, QPoint at) {
        if (node) ShowNode(node, false);
        OpenContextMenu(at);
    });
    connect(grid_, &tVdDataGrid::contextMenuAt, this,
            [this](TData*, QPoint at) { OpenContextMenu(at); });

    // Without a notification area tray_ stays null, so it has to be tested before use.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(ImageList::ProgramIcon(), this);
        tray_->setToolTip("Vandrel");
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick) RestoreFromTray();
                });
    }
}

// The model must not reach the window once its widgets begin to go.
TFrmMain::~TFrmMain() {
    Detach();
}

void TFrmMain::ApplyColours() {
    const tUserIOSkin& skin = UserIOSkin();
    SetBackground(*mainBar_, skin.buttonBar);
    SetBackground(*tree_, skin.treeBackground, skin.treeFont);
    messages_->SetColours(skin.messagesBackground, skin.messagesFont);
    SetBackground(*grid_, skin.gridBackground);
    // Many platform styles draw header sections without regard to the palette, so these get a
    // style sheet.
    grid_->horizontalHeader()->setStyleSheet(
        QString("QHeaderView::section { background: %1; color: black; padding: 1px 5px;"
                " border: none; border-right: 1px solid gray; border-bottom: 1px solid gray; }")
            .arg(skin.gridFixed.name()));
    grid_->GroupCaptionColor = skin.gridGroup;
    for (tVdDataDetailPanel* panel : {top_, bottom_}) {
        panel->SetPanelColour(skin.panelBackground);
        panel->SetTitleFont(skin.panelTitle);
        panel->SetTextColour(skin.panelText);
        panel->SetButtonBarColour(skin.buttonBar);
    }
}

void TFrmMain::Attach() {
    Presentation = this;
}

void TFrmMain::Detach() {
    // Another window may have attached itself since; its pointer is left alone.
    if (Presentation == this) Presentation = nullptr;
    // Once detached the window hears nothing of nodes that go.
    refreshTimer_->stop();
    // A refresh left waiting would go through current_, which FreeTreeItem no longer clears after
    // this point.
    refillPending_ = topPending_ = false;
}

void TFrmMain::SetRoot(TData* root) {
    tree_->SetRoot(root);
    if (root) ShowNode(root, true);
}

// A row of its parent's list is shown within the parent's view: the parent goes into the top panel
// and the grid, the row into the bottom panel. The recursion climbs to the first node that is no
// such row or has no parent, and only that node becomes current_.
void TFrmMain::ShowNode(TData* node, bool selectInTree) {
    if (!node) return;
    if (node->RowOfParentList && node->Parent) {
        ShowNode(node->Parent, selectInTree);
        ShowRow(node, true);
        return;
    }
    current_ = node;
    if (selectInTree && node->TreeNode) {
        // Holds back nodeSelected while the item is made current, as its handler would come back
        // here for the same node.
        const QSignalBlocker block(tree_);
        tree_->setCurrentItem(node->TreeNode);
    }
    const bool list = node->HasList;
    grid_->setVisible(list);
    // An empty list starts without the bottom panel; ShowRow brings it back as soon as it gets a
    // node.
    bottom_->setVisible(list && node->ChildCount > 0);
    // Without a list the top panel fills the height. With one its stretch is 0, and the grid,
    // whose stretch is 1, takes what is left.
    top_->SetFillsView(!list);
    if (auto* layout = qobject_cast<QVBoxLayout*>(top_->parentWidget()->layout()))
        layout->setStretchFactor(top_, list ? 0 : 1);
    top_->Show(node);
    grid_->Fill(list ? node : nullptr);
    // Both views have just been drawn. The timer may still fire, but then finds nothing to do.
    refillPending_ = topPending_ = false;
}

// A null node is passed on to the panel but does not make a hidden panel visible.
void TFrmMain::ShowRow(TData* node, bool selectInGrid) {
    if (selectInGrid && node) {
        // Holds back rowSelected, whose handler would call this method again for the same object.
        const QSignalBlocker block(grid_);
        grid_->SelectObject(node);
    }
    if (node) bottom_->setVisible(true);
    bottom_->Show(node);
}

// The tree has its current item already, so ShowNode gets false; a row of a list still has to be
// selected in the grid.
void TFrmMain::TreeSelected(TData* node) {
    if (!node) return;
    if (node->RowOfParentList && node->Parent) {
        ShowNode(node->Parent, false);
        ShowRow(node, true);
    } else {
        ShowNode(node, false);
    }
}

// Closes the whole tree and then opens just the way to the branch. Without a root or a branch
// nothing changes.
void TFrmMain::ShowBranch(TData* branch) {
    TData* root = tree_->Root();
    if (!root || !branch) return;
    if (root->TreeNode) {
        root->TreeNode->setExpanded(false);
        // Collapsing the root alone is not enough: an item keeps its expanded state while its
        // parent is closed and would show it again on reopening. The pending list visits the items
        // at each depth without recursion.
        std::vector<QTreeWidgetItem*> pending{root->TreeNode};
        while (!pending.empty()) {
            QTreeWidgetItem* item = pending.back();
            pending.pop_back();
            item->setExpanded(false);
            for (int i = 0; i < item->childCount(); ++i)
                pending.push_back(item->child(i));
        }
        root->TreeNode->setExpanded(true);
    }
    if (branch->TreeNode && branch != root) {
        // An item is visible only when all its ancestors are expanded. The loop ends at the
        // top-level item, which has no parent.
        for (QTreeWidgetItem* up = branch->TreeNode->parent(); up; up = up->parent())
            up->setExpanded(true);
        if (branch->ExpandedInTree || branch->ChildCount > 0) branch->TreeNode->setExpanded(true);
    }
    ShowNode(branch, true);
    tree_->setFocus();
}

// A menu has to be added before its items: a parentTag that names no menu makes the call do
// nothing. Only entries of the menu bar become menus, and their handler is not used. A separator
// is not recorded under its tag, and a tag used twice leads to the later entry.
void TFrmMain::AddMenuItem(int parentTag, const std::string& caption, int tag,
                           std::function<void()> handler) {
    if (parentTag == 0) {
        QMenu* menu = menuBar()->addMenu(Qs(caption));
        menus_[tag] = menu;
        actions_[tag] = menu->menuAction();
        return;
    }
    const auto it = menus_.find(parentTag);
    if (it == menus_.end()) return;
    if (caption == "-") {
        it->second->addSeparator();
        return;
    }
    QAction* action = it->second->addAction(Qs(caption));
    // The connection owns the handler from here on. An empty handler gives an item that can be
    // chosen but does nothing.
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] {
        if (handler) handler();
    });
    actions_[tag] = action;
}

// Null for a tag that was not recorded.
QAction* TFrmMain::MenuAction(int tag) const {
    const auto it = actions_.find(tag);
    return it == actions_.end() ? nullptr : it->second;
}

// Panels are appended to those already there, and their indexes count on: after widths {80, 120} a
// second call with {60} adds panel 2.
void TFrmMain::AddStatusPanels(const std::vector<int>& widths) {
    for (int width : widths) {
        auto* panel = new QLabel;
        // At least the width asked for, and wider for a text that needs it (a download
        // speed in the thousands of MB/h).
        panel->setMinimumWidth(width);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addWidget(panel);
        statusPanels_.push_back(panel);
    }
}

// Panels count from 0 in the order they were added. An index out of range is ignored here and
// gives an empty text in StatusText.
void TFrmMain::SetStatusText(int panel, const QString& text) {
    if (panel >= 0 && panel < int(statusPanels_.size()) &&
        statusPanels_[size_t(panel)]->text() != text)
        statusPanels_[size_t(panel)]->setText(text);
}

QString TFrmMain::StatusText(int panel) const {
    return panel >= 0 && panel < int(statusPanels_.size()) ? statusPanels_[size_t(panel)]->text()
                                                           : QString();
}

void TFrmMain::ShowSystemMessages(const SystemMessage& older, const SystemMessage& newer) {
    const SystemMessage* both[2] = {&older, &newer};
    for (int m = 0; m < 2; ++m) {
        const SystemMessage& message = *both[m];
        // The older message fills rows 0 to 2 and the newer rows 3 to 5, which uses up the six
        // rows set in the constructor.
        const int row = m * 3;
        messages_->SetCell(0, row, Qs(message.time), StyleBold);
        messages_->SetCell(1, row, Qs(message.title), StyleBold);
        messages_->SetCell(1, row + 1, Qs(message.line2));
        messages_->SetCell(1, row + 2, Qs(message.line3));
    }
}

// The selected row's commands come first, but only while the grid has the focus and the bottom
// panel is on screen. Otherwise the menu starts with the commands of the top panel.
void TFrmMain::BuildContextMenu(QMenu& menu) {
    if (bottom_->isVisible() && focusWidget() == grid_) {
        bottom_->AddButtonsToMenu(menu);
        menu.addSeparator();
    }
    top_->AddButtonsToMenu(menu);
    menu.addSeparator();
    mainBar_->AddToMenu(menu);
}

// The menu is built afresh for each opening, so it follows the current buttons. It can live on the
// stack because exec returns only after it has closed.
void TFrmMain::OpenContextMenu(const QPoint& globalPos) {
    QMenu menu(this);
    BuildContextMenu(menu);
    menu.exec(globalPos);
}

// A hidden window has no taskbar entry, so it is hidden only while the tray icon is there to bring
// it back.
void TFrmMain::Minimize() {
    if (tray_ && tray_->isVisible())
        hide();
    else
        showMinimized();
}

// Showing the window undoes hide() as well as a minimise, and it comes back maximised whatever its
// size was. Showing alone may leave it behind other windows, hence the raise and the activation.
void TFrmMain::RestoreFromTray() {
    showMaximized();
    raise();
    activateWindow();
}

// An entry holds creation ids and no pointers, so it can outlive its nodes. Without a selected
// node nothing is recorded, and without a current row the entry keeps NoRow.
void TFrmMain::RecordHistory() {
    TData* selected = tree_->SelectedNode();
    if (!selected) return;
    HistoryEntry sample{selected->CreationId, NavigationHistory::NoRow};
    if (selected->HasList)
        if (TData* row = grid_->CurrentObject()) sample.row = row->CreationId;
    history_.Record(sample);
}

// Looks the ids up again under the root. False means that the node has gone or is no longer shown
// in the tree; a missing row is no failure, and the node is then shown without it.
bool TFrmMain::ShowHistoryEntry(const HistoryEntry& entry) {
    TData* root = tree_->Root();
    TData* node = root ? root->FindById(entry.node) : nullptr;
    if (!node || !node->ShowInTree) return false;
    ShowNode(node, true);
    if (node->HasList && entry.row != NavigationHistory::NoRow) {
        TData* row = root->FindById(entry.row);
        if (row && row->Parent && row->Parent->HasList) ShowRow(row, true);
    }
    return true;
}

void TFrmMain::Back() {
    history_.Back([this](const HistoryEntry& entry) { return ShowHistoryEntry(entry); });
}

void TFrmMain::Forward() {
    history_.Forward([this](const HistoryEntry& entry) { return ShowHistoryEntry(entry); });
}

void TFrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt sends this event at each return from hiding too, but the steps below belong to the first
    // show.
    if (shownOnce_) return;
    shownOnce_ = true;
    if (TData* selected = tree_->SelectedNode()) ShowNode(selected, false);
    if (tray_) tray_->show();
    // A window that is already closing must not report itself active again.
    if (!closing_) GuiActive = true;
    tree_->setFocus();
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    // A second close event passes without another question and without running onClosed twice.
    if (closing_) {
        event->accept();
        return;
    }
    if (confirmClose && !confirmClose()) {
        event->ignore();
        return;
    }
    // Set before onClosed runs, so a close requested from there takes the short way above, and
    // GuiActive is already false by then.
    closing_ = true;
    GuiActive = false;
    if (tray_) tray_->hide();
    hide();
    event->accept();
    if (onClosed) onClosed();
}

// A key release comes here only when the focused child has ignored it. The menu opens at the mouse
// pointer, not at the selected item.
void TFrmMain::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F9 || event->key() == Qt::Key_Space) {
        OpenContextMenu(QCursor::pos());
        return;
    }
    QMainWindow::keyReleaseEvent(event);
}

void TFrmMain::contextMenuEvent(QContextMenuEvent* event) {
    OpenContextMenu(event->globalPos());
}

TreeItem* TFrmMain::CreateTreeItem(TreeItem* parentItem, TData* node) {
    return tree_->AddItem(parentItem, node);
}

void TFrmMain::SetTreeItemText(TreeItem* item, const std::string& text) {
    const QString caption = Qs(text);
    if (item && item->text(0) != caption) item->setText(0, caption);
}

// The top panel and current_ let go of the node before its item is deleted, so a waiting refresh
// cannot show a node that is going. Deleting the item also takes it out of the tree.
void TFrmMain::FreeTreeItem(TreeItem* item) {
    if (!item) return;
    if (item->node) {
        top_->Forget(item->node);
        if (current_ == item->node) current_ = nullptr;
    }
    delete item;
}

bool TFrmMain::IsTreeItemSelected(TreeItem* item) {
    return item && tree_->currentItem() == item;
}

// The item above is the one drawn a line higher, which may be a descendant of the previous
// sibling. Signals are not blocked here, so the views can follow the new selection. For the
// topmost item nothing changes.
void TFrmMain::SelectTreeItemBefore(TreeItem* item) {
    if (!item) return;
    if (QTreeWidgetItem* before = tree_->itemAbove(item)) tree_->setCurrentItem(before);
}

void TFrmMain::CollapseTreeItem(TreeItem* item) {
    if (item) item->setExpanded(false);
}

void TFrmMain::FocusTree() {
    tree_->setFocus();
}

TData* TFrmMain::SelectedTreeNode() {
    return tree_->SelectedNode();
}

void TFrmMain::RebuildTreeChildren(TData* node) {
    tree_->RebuildChildren(node);
}

TData* TFrmMain::GridListedNode() {
    return grid_->ListedNode();
}

TData* TFrmMain::GridCurrentObject() {
    return grid_->CurrentObject();
}

void TFrmMain::GridSelectObject(TData* node) {
    grid_->SelectObject(node);
}

// A grid filled with 5 children whose node now has 4 is filled at once. If it still has 5 and only
// texts or order changed, the refill waits for the timer.
void TFrmMain::GridRefill(TData* listed) {
    // Only the list on screen is filled again; showing another list is ShowNode's work.
    if (!listed || listed != grid_->ListedNode()) return;
    // A child added or removed at once: no row may keep a child that has gone.
    if (listed->ChildCount != grid_->FilledChildCount()) {
        // The fill below also covers a refill that was still waiting.
        refillPending_ = false;
        grid_->Fill(listed);
        return;
    }
    refillPending_ = true;
    RefreshSoon();
}

void TFrmMain::GridRefreshRowsOf(TData* node) {
    grid_->RefreshRowsOf(node);
}

void TFrmMain::GridSwapRows(TData* a, TData* b) {
    grid_->SwapRows(a, b);
}

void TFrmMain::RefreshTopPanel(TData* node) {
    // A row of its parent's list is shown in the bottom panel, never at the top.
    if (!node || node != current_) return;
    // No node is stored with the flag: RefreshNow shows whatever current_ is by then.
    topPending_ = true;
    RefreshSoon();
}

void TFrmMain::RefreshSoon() {
    // A timer already running covers this change too, as the flags are read only when it fires.
    if (refreshTimer_->isActive()) return;
    // With the last refresh 30 ms ago the timer waits 70 ms; with 250 ms the result is -150,
    // raised to 0, and the refresh comes with the next pass of the event loop. Before the first
    // refresh the clock is invalid and counts as fully elapsed.
    const qint64 since = sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : RefreshSpacingMs;
    refreshTimer_->start(int(std::max<qint64>(0, RefreshSpacingMs - since)));
}

void TFrmMain::RefreshNow() {
    // Restarted before the drawing, so the spacing runs from start to start. Each flag is cleared
    // before its view is drawn, so a change reported during the drawing asks for a new round.
    sinceRefresh_.start();
    // The node shown may have gone meanwhile: its tree item's end clears current_.
    if (std::exchange(topPending_, false) && current_) top_->Show(current_);
    // The refill is dropped when the current node has gone or the grid lists another one.
    if (std::exchange(refillPending_, false) && current_ && grid_->ListedNode() == current_)
        grid_->Fill(current_);
}

// Shown at once, without the timer, and with the grid's selection left as it is.
void TFrmMain::RefreshBottomPanel(TData* node) {
    ShowRow(node, false);
}

void TFrmMain::BusyShow(const std::string& caption, const std::string& title,
                        const std::string& explanation, int maximum) {
    busy_->BusyShow(Qs(caption), Qs(title), QLines(explanation), maximum);
}

void TFrmMain::BusyProgress(int position) {
    busy_->BusyProgress(position);
}

void TFrmMain::BusyHide() {
    busy_->BusyHide();
}
