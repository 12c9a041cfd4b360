/*
 * Mirrors the shown nodes as tree items, each item pointing to its node and the node back to its
 * item through TreeNode. SetRoot builds the whole tree anew, while RebuildChildren reuses the
 * items below one node by position. Selection changes leave as nodeSelected, right clicks as
 * contextMenuAt, and typed characters go straight to the selected node.
 */
#include "ui/VDI_DataTreeView.h"

#include "core/Data.h"
#include "ui/ImageList.h"
#include "ui/QtText.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

// Printable ASCII, 32 to 126, is passed as it is. Callers test the result as a condition, so 0
// must stay the value for no character.
char NodeKeyOf(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Delete) return '.';
    const QString text = event.text();
    if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() < 127)
        return char(text[0].unicode());
    return 0;
}

tVdDataTreeView::tVdDataTreeView(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(ImageList::Size, ImageList::Size));
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        // Clearing the tree leaves no current item, and that is not reported.
        if (current) emit nodeSelected(ItemOf(current)->node);
    });
}

void tVdDataTreeView::Bind(TreeItem* item, TData* node) {
    item->node = node;
    item->setText(0, Qs(node->GetCaption()));
    item->setIcon(0, ImageList::Icon(node->GetImageIndex()));
    node->TreeNode = item;
}

TreeItem* tVdDataTreeView::AddItem(TreeItem* parentItem, TData* node) {
    auto* item = new TreeItem(node);
    Bind(item, node);
    if (parentItem)
        parentItem->addChild(item);
    else
        addTopLevelItem(item);
    return item;
}

void tVdDataTreeView::SetRoot(TData* root) {
    // Neither clearing nor selecting the root may emit nodeSelected, so a caller gets no event
    // from here.
    const QSignalBlocker block(this);
    clear();
    root_ = root;
    if (!root) return;
    BuildBranch(root, nullptr);
    if (root->TreeNode) setCurrentItem(root->TreeNode);
}

// A node that is not shown hides its whole branch, whatever its children say. The item is put into
// the tree before it is expanded, since the view keeps the expanded state.
void tVdDataTreeView::BuildBranch(TData* node, TreeItem* parentItem) {
    if (!node->IsShownInTree()) return;
    TreeItem* item = AddItem(parentItem, node);
    for (TData* child = node->FirstChild; child; child = child->Next)
        BuildBranch(child, item);
    if (node->ExpandedInTree) item->setExpanded(true);
}

void tVdDataTreeView::RebuildChildren(TData* node) {
    TreeItem* parentItem = node ? node->TreeNode : nullptr;
    if (!parentItem) return;
    // Noted as a node before items are rebound, because the current item may stand for another
    // node afterwards.
    TData* selected = SelectedNode();
    int next = 0;
    TreeItem* reselect = nullptr;
    for (TData* child = node->FirstChild; child; child = child->Next) {
        if (!child->IsShownInTree()) {
            child->TreeNode = nullptr;
            continue;
        }
        // Items are matched by position. If B goes from A, B, C, the first item keeps A, the
        // second is rebound to C with a new branch, and the third is deleted below.
        TreeItem* item = next < parentItem->childCount() ? ItemOf(parentItem->child(next))
                                                         : AddItem(parentItem, child);
        ++next;
        const bool rebound = item->node != child;
        Bind(item, child);
        if (rebound) {
            // The item's own children belonged to another node: they follow the new one.
            qDeleteAll(item->takeChildren());
            for (TData* grandchild = child->FirstChild; grandchild; grandchild = grandchild->Next)
                BuildBranch(grandchild, item);
            item->setExpanded(child->ExpandedInTree);
        }
        if (child == selected) reselect = item;
    }
    while (parentItem->childCount() > next)
        delete parentItem->takeChild(parentItem->childCount() - 1);
    if (reselect) setCurrentItem(reselect);
}

TData* tVdDataTreeView::SelectedNode() const {
    QTreeWidgetItem* item = currentItem();
    return item ? ItemOf(item)->node : nullptr;
}

void tVdDataTreeView::keyPressEvent(QKeyEvent* event) {
    if (const char key = NodeKeyOf(*event)) {
        if (TData* node = SelectedNode()) node->KeyPressed(key);
        // Delete is used up here; other characters also reach the tree's own keyboard search.
        if (event->key() == Qt::Key_Delete) return;
    }
    QTreeWidget::keyPressEvent(event);
}

void tVdDataTreeView::mousePressEvent(QMouseEvent* event) {
    // A right click leaves the selection where it is.
    if (event->button() == Qt::RightButton) {
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        emit contextMenuAt(item ? ItemOf(item)->node : nullptr, event->globalPosition().toPoint());
        return;
    }
    QTreeWidget::mousePressEvent(event);
}
