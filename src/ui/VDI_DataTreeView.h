#pragma once
// The navigation tree: one item per node whose IsShownInTree is true, built from the root.
#include <QTreeWidget>

class TData;

// The item of a node; the tree owns it, the node keeps it in TreeNode.
struct TreeItem : QTreeWidgetItem {
    explicit TreeItem(TData* n) : node(n) {}
    TData* node;
};

class tVdDataTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit tVdDataTreeView(QWidget* parent = nullptr);

    void SetRoot(TData* root);
    TData* Root() const { return root_; }
    void RebuildChildren(TData* node);
    // The node's item as the last child of parentItem (a top item without a parent).
    TreeItem* AddItem(TreeItem* parentItem, TData* node);
    TData* SelectedNode() const;
    static TreeItem* ItemOf(QTreeWidgetItem* item) { return static_cast<TreeItem*>(item); }

signals:
    void nodeSelected(TData* node);
    void contextMenuAt(TData* node, QPoint globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void BuildBranch(TData* node, TreeItem* parentItem);
    static void Bind(TreeItem* item, TData* node);

    TData* root_ = nullptr;
};

// The character a key press delivers to the nodes: Delete becomes '.'; 0 for none.
char NodeKeyOf(const QKeyEvent& event);
