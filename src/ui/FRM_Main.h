#pragma once
// The main window: button bar, navigation tree, system messages, list grid, the two detail
// panels, status bar, menu and notification-area icon. It is the model's presentation.
#include "core/Presentation.h"
#include "ui/NavigationHistory.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <functional>
#include <map>
#include <vector>

class QLabel;
class QMenu;
class QSystemTrayIcon;
class tVdButtonBar;
class tVdDataDetailPanel;
class tVdDataGrid;
class tVdDataTreeView;
class tVdStringGrid;
struct SystemMessage;

class TFrmMain : public QMainWindow, public PresentationObserver {
    Q_OBJECT
public:
    explicit TFrmMain(QWidget* parent = nullptr);
    ~TFrmMain() override;

    // The model sees this window from now on; GuiActive follows the first show.
    void Attach();
    void Detach();

    void SetRoot(TData* root);
    void ShowNode(TData* node, bool selectInTree);
    void ShowRow(TData* node, bool selectInGrid);
    // The branch alone: the root collapsed, the search list and the branch opened.
    void ShowBranch(TData* branch);
    TData* CurrentNode() const { return current_; }

    // parentTag 0 is the menu bar; caption "-" is a separator.
    void AddMenuItem(int parentTag, const std::string& caption, int tag,
                     std::function<void()> handler);
    QAction* MenuAction(int tag) const;
    void AddStatusPanels(const std::vector<int>& widths);
    void SetStatusText(int panel, const QString& text);
    QString StatusText(int panel) const;
    void ShowSystemMessages(const SystemMessage& older, const SystemMessage& newer);
    void BuildContextMenu(QMenu& menu);
    void Minimize();
    void RestoreFromTray();

    NavigationHistory& History() { return history_; }
    void RecordHistory();
    void Back();
    void Forward();

    tVdButtonBar& MainBar() { return *mainBar_; }
    tVdDataTreeView& Tree() { return *tree_; }
    tVdDataGrid& Grid() { return *grid_; }
    tVdDataDetailPanel& TopPanel() { return *top_; }
    tVdDataDetailPanel& BottomPanel() { return *bottom_; }
    tVdStringGrid& SystemMessagesGrid() { return *messages_; }
    QSystemTrayIcon* TrayIcon() const { return tray_; }

    // Asked when the window is closed; false keeps it open.
    std::function<bool()> confirmClose;
    // Runs after a confirmed close, with the window hidden.
    std::function<void()> onClosed;

    // PresentationObserver.
    TreeItem* CreateTreeItem(TreeItem* parentItem, TData* node) override;
    void SetTreeItemText(TreeItem* item, const std::string& text) override;
    void FreeTreeItem(TreeItem* item) override;
    bool IsTreeItemSelected(TreeItem* item) override;
    void SelectTreeItemBefore(TreeItem* item) override;
    void CollapseTreeItem(TreeItem* item) override;
    void FocusTree() override;
    TData* SelectedTreeNode() override;
    void RebuildTreeChildren(TData* node) override;
    bool GridExists() override { return true; }
    TData* GridListedNode() override;
    TData* GridCurrentObject() override;
    void GridSelectObject(TData* node) override;
    void GridRefill(TData* listed) override;
    void GridRefreshRowsOf(TData* node) override;
    void GridSwapRows(TData* a, TData* b) override;
    void RefreshTopPanel(TData* node) override;
    void RefreshBottomPanel(TData* node) override;
    void ShowNode(TData* node) override { ShowNode(node, true); }
    void BusyShow(const std::string& caption, const std::string& title,
                  const std::string& explanation, int maximum) override;
    void BusyProgress(int position) override;
    void BusyHide() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OpenContextMenu(const QPoint& globalPos);
    bool ShowHistoryEntry(const HistoryEntry& entry);
    void TreeSelected(TData* node);
    void ApplyColours();
    // A change that leaves the list's rows in place (the same children, new texts or order)
    // refreshes the list and the top panel when the event loop comes back, at most ten
    // times a second: a burst of changes, such as every download of a long list reporting
    // progress, costs one refill.
    void RefreshSoon();
    void RefreshNow();

    tVdButtonBar* mainBar_;
    tVdDataTreeView* tree_;
    tVdStringGrid* messages_;
    tVdDataGrid* grid_;
    tVdDataDetailPanel* top_;
    tVdDataDetailPanel* bottom_;
    QSystemTrayIcon* tray_ = nullptr;
    std::vector<QLabel*> statusPanels_;
    std::map<int, QMenu*> menus_;
    std::map<int, QAction*> actions_;
    TData* current_ = nullptr;
    NavigationHistory history_;
    bool shownOnce_ = false;
    bool closing_ = false;
    bool refillPending_ = false;
    bool topPending_ = false;
    class TFrmBusy* busy_ = nullptr;
    class QTimer* refreshTimer_;
    QElapsedTimer sinceRefresh_;
};
