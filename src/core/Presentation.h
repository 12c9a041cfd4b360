#pragma once
// The model's only coupling to the window: a small observer that the main window
// installs. With no window (headless, tests) none is installed and GuiActive stays false.
#include <cstdint>
#include <functional>
#include <string>

class TData;

// Opaque handle of an item of the navigation tree; owned by the tree view.
struct TreeItem;

class PresentationObserver {
public:
    virtual ~PresentationObserver() = default;

    // Navigation tree.
    virtual TreeItem* CreateTreeItem(TreeItem* parentItem, TData* node) = 0;
    virtual void SetTreeItemText(TreeItem* item, const std::string& text) = 0;
    virtual void FreeTreeItem(TreeItem* item) = 0;
    virtual bool IsTreeItemSelected(TreeItem* item) = 0;
    virtual void SelectTreeItemBefore(TreeItem* item) = 0;
    virtual void CollapseTreeItem(TreeItem* item) = 0;
    virtual void FocusTree() = 0;
    virtual TData* SelectedTreeNode() = 0; // none when no item is selected
    virtual void RebuildTreeChildren(TData* node) = 0;

    // List grid.
    virtual bool GridExists() = 0;
    virtual TData* GridListedNode() = 0; // the node whose children the grid shows
    virtual TData* GridCurrentObject() = 0;
    virtual void GridSelectObject(TData* node) = 0;
    virtual void GridRefill(TData* listed) = 0;
    virtual void GridRefreshRowsOf(TData* node) = 0;
    virtual void GridSwapRows(TData* a, TData* b) = 0;

    // Detail panels and the main window.
    virtual void RefreshTopPanel(TData* node) = 0;
    virtual void RefreshBottomPanel(TData* node) = 0;
    virtual void ShowNode(TData* node) = 0;

    // Busy window; BusyProgress lets the message loop run.
    virtual void BusyShow(const std::string& caption, const std::string& title,
                          const std::string& explanation, int maximum) = 0;
    virtual void BusyProgress(int position) = 0;
    virtual void BusyHide() = 0;
};

// Font styles of detail cells.
enum FontStyle : int { StyleBold = 1, StyleItalic = 2, StyleUnderline = 4 };

struct PanelFont {
    std::string family;
    int size = 0; // pixels; 0 = the panel's default
    int style = 0;
    uint32_t color = 0; // 0xRRGGBB
};

// Builds the custom controls of a detail panel. Handles are small integers; 0 is the
// panel's free area itself.
class PanelBuilder {
public:
    virtual ~PanelBuilder() = default;
    virtual int AddLabel(int parent, int left, int top, const std::string& text,
                         const PanelFont& font = {}) = 0;
    virtual int AddFramedPanel(int parent, int left, int top, int width, int height,
                               uint32_t background) = 0;
    virtual int AddTextGrid(int parent, int left, int top, int width, int height, int columns,
                            int rows) = 0;
    virtual void SetGridColumnWidth(int grid, int column, int width) = 0;
    virtual void SetGridCell(int grid, int column, int row, const std::string& text) = 0;
    virtual int AddLink(int parent, int left, int top, const std::string& text,
                        const std::string& url) = 0;
    virtual int AddGauge(int parent, int left, int top, int width, int height, int percent) = 0;
    virtual void SetGauge(int gauge, int percent) = 0;
    virtual void SetText(int control, const std::string& text) = 0;
    virtual void OnDoubleClick(int control, std::function<void()> handler) = 0;
    virtual void SetVisible(int control, bool visible) = 0;
};

// The button bar of a detail panel or a dialog. Width classes: 0 = 30, 1 = 80, 2 = 120,
// 3 = 200 pixels.
class ButtonBar {
public:
    virtual ~ButtonBar() = default;
    virtual void AddLeft(const std::string& caption, int id, std::function<void()> handler,
                         int widthClass) = 0;
    virtual void AddRight(const std::string& caption, int id, std::function<void()> handler,
                          int widthClass) = 0;
};
