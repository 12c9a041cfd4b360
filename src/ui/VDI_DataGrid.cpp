/*
 * Shows the children of one node as table rows and turns clicks, keys and scrolling into calls on
 * those nodes. Fill reads the listed node and hands finished rows to the model, from which the
 * delegate paints; a header click stores the order in the node, sorts it and fills again. The
 * grid's own row numbers count from 1 while model indexes count from 0, hence the plus and minus
 * one throughout. A new current object is announced by rowSelected unless selectionEvents_ is off,
 * as it is while the grid moves the selection itself.
 */
#include "ui/VDI_DataGrid.h"

#include "core/Data.h"
#include "ui/QtText.h"
#include "ui/VDI_DataTreeView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {
constexpr int TextMargin = 5;

class GridDelegate : public QStyledItemDelegate {
public:
    // The grid is also the Qt parent and so deletes the delegate; setItemDelegate takes no
    // ownership.
    explicit GridDelegate(tVdDataGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const GridRow* row = grid_.Model().Row(index.row());
        if (!row) return;
        const bool selected = option.state & QStyle::State_Selected;
        const bool focused = grid_.hasFocus();
        QColor background = option.palette.color(QPalette::Base);
        QColor text = option.palette.color(QPalette::Text);
        // Group rows take the caption colour and, having no object, never the selection colours.
        // Without focus a selected row stays visible in the button colour.
        if (row->groupChild) background = grid_.GroupCaptionColor;
        if (selected && row->object) {
            background = focused ? option.palette.color(QPalette::Highlight)
                                 : option.palette.color(QPalette::Button);
            text = focused ? option.palette.color(QPalette::HighlightedText) : QColor(Qt::black);
        }
        p->fillRect(option.rect, background);
        const QString shown = index.data().toString();
        const int percent =
            row->object && grid_.progressOf ? grid_.progressOf(row->object, index.column()) : -1;
        if (percent >= 0) {
            const QRect bar = option.rect.adjusted(3, 3, -3, -3);
            p->setPen(QColor(0, 0, 160));
            p->setBrush(Qt::white);
            p->drawRect(bar.adjusted(0, 0, -1, -1));
            QRect done = bar.adjusted(1, 1, -1, -1);
            // In a cell 106 wide the frame is 100 and the inside 98, so 50 percent fills 98 * 50 /
            // 100 = 49 pixels. Values above 100 fill it all; negative ones never get here.
            done.setWidth(done.width() * std::clamp(percent, 0, 100) / 100);
            p->fillRect(done, QColor(0, 128, 255));
            p->setPen(Qt::black);
            p->setFont(option.font);
            p->drawText(bar, Qt::AlignCenter,
                        option.fontMetrics.elidedText(shown, Qt::ElideRight, bar.width() - 2));
            return;
        }
        p->setPen(text);
        p->setFont(option.font);
        const QRect area = option.rect.adjusted(TextMargin, 0, -TextMargin, 0);
        const bool right = row->object && grid_.Model().RightAligned(index.column());
        p->drawText(area, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(shown, Qt::ElideRight, area.width()));
    }

private:
    tVdDataGrid& grid_;
};
} // namespace

tVdDataGrid::tVdDataGrid(QWidget* parent) : QTableView(parent) {
    setModel(&model_);
    setItemDelegate(new GridDelegate(*this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { ClickHeader(column); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { KeepCurrentInView(); });
}

// Refilling the node already listed keeps the current object, without an event, if it still has a
// row. Otherwise the first data row is selected and announced. A null node empties the grid and
// emits nothing.
void tVdDataGrid::Fill(TData* node) {
    // Read before the model changes, as the old rows supply it. From here on it is only compared,
    // never dereferenced, so the child may already be gone.
    TData* remembered = node && node == listed_ ? CurrentObject() : nullptr;
    selectionEvents_ = false;
    const bool newNode = node != listed_;
    listed_ = node;
    filledChildCount_ = node ? node->ChildCount : 0;
    if (!node) {
        model_.Reset({}, {});
        selectionEvents_ = true;
        return;
    }
    const int columns = std::clamp(int(node->ColumnCount), 1, DataGridModel::MaxColumns);
    // Refilling the same node with the same column count skips this, so column widths are not set
    // again.
    if (newNode || model_.columnCount() != columns) {
        std::vector<QString> headers;
        std::vector<bool> right;
        std::vector<int> widths;
        for (int c = 0; c < columns; ++c) {
            const ColumnHeader h = node->GetColumnHeader(c);
            headers.push_back(Qs(h.caption));
            right.push_back(h.rightAligned);
            widths.push_back(h.width);
        }
        model_.Reset(std::move(headers), std::move(right));
        for (int c = 0; c < columns; ++c)
            setColumnWidth(c, widths[size_t(c)]);
    }

    Sorted = node->Sortable;
    grouped_ = node->Grouped;
    if (grouped_) Sorted = false;
    if (Sorted && node->SortMode > 0) {
        // SortMode packs column and direction into one number: up to 100 is descending, above it
        // ascending. 3 means column 2 descending, 103 column 2 ascending.
        sortColumn_ = node->SortMode <= 100 ? node->SortMode - 1 : node->SortMode - 101;
        ascending_ = node->SortMode > 100;
    }
    model_.SetSortColumn(sortColumn_, Sorted);

    std::vector<GridRow> rows;
    rows.reserve(size_t(std::min(node->ChildCount, MaxRows - 1)));
    std::string previousKey;
    int rememberedRow = -1;
    for (TData* child = node->FirstChild; child && int(rows.size()) < MaxRows - 1;
         child = child->Next) {
        if (grouped_) {
            std::string key = child->GetGroupKey();
            // Only neighbours are compared: keys A, A, B, A make three groups. The test for no
            // rows gives the first child a group row even when its key is empty, like the initial
            // previousKey.
            if (rows.empty() || key != previousKey) {
                GridRow group;
                group.groupChild = child;
                group.texts.resize(size_t(columns));
                group.texts[0] = key;
                for (int c = 1; c < columns; ++c)
                    group.texts[size_t(c)] = child->GetGroupCaption(c);
                rows.push_back(std::move(group));
                previousKey = std::move(key);
                // The group row may have taken the last place; its child is then left out too.
                if (int(rows.size()) >= MaxRows - 1) break;
            }
        }
        GridRow row;
        row.object = child;
        row.texts = model_.TextsOf(child);
        if (child == remembered) rememberedRow = int(rows.size());
        rows.push_back(std::move(row));
    }
    if (rows.empty()) rows.emplace_back(); // the blank row of an empty list
    model_.Update(std::move(rows));
    if (rememberedRow >= 0) SelectRow(rememberedRow + 1, false);
    // Events are on again before the last step, so that a newly chosen row is announced.
    selectionEvents_ = true;
    if (!remembered || CurrentObject() != remembered) {
        // Row 1 of a grouped list is a group row, so the first child stands in row 2. If no object
        // is there, row 0 clears the selection.
        const int first = grouped_ ? 2 : 1;
        scrollToTop();
        SelectRow(RowObject(first) ? first : 0, true);
    }
}

// Events are off while the index moves, so currentChanged stays silent and a wanted event goes out
// once, at the end. The old flag is restored, not set to true, so a call made while events are off
// emits nothing even with raiseEvent. A row without an object clears the selection.
void tVdDataGrid::SelectRow(int row, bool raiseEvent) {
    const bool events = selectionEvents_;
    selectionEvents_ = false;
    if (row >= 1 && RowObject(row)) {
        setCurrentIndex(model_.index(row - 1, std::max(0, currentIndex().column())));
    } else {
        selectionModel()->clearCurrentIndex();
        clearSelection();
    }
    selectionEvents_ = events;
    if (raiseEvent && selectionEvents_) emit rowSelected(CurrentObject());
}

void tVdDataGrid::RefreshRow(int row) {
    model_.RefreshRow(row - 1);
}

void tVdDataGrid::RefreshRowsOf(const TData* node) {
    const int row = model_.RowOf(node);
    if (row >= 0) model_.RefreshRow(row);
}

void tVdDataGrid::SelectObject(const TData* node) {
    const int row = model_.RowOf(node);
    if (row < 0) return;
    setCurrentIndex(model_.index(row, std::max(0, currentIndex().column())));
    // A selected row at the top of the view shows the row above it too.
    if (row > 0 && rowAt(0) == row) verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
}

TData* tVdDataGrid::CurrentObject() const {
    return RowObject(CurrentRow());
}

int tVdDataGrid::CurrentRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

void tVdDataGrid::SwapRows(const TData* a, const TData* b) {
    const int ra = model_.RowOf(a);
    const int rb = model_.RowOf(b);
    if (ra < 0 || rb < 0) return;
    model_.SwapRows(ra, rb);
}

int tVdDataGrid::RowCount() const {
    // An empty model still gives 2, the header and one row; 4999 rows give 5000.
    return std::max(2, model_.rowCount() + 1);
}

TData* tVdDataGrid::RowObject(int row) const {
    const GridRow* r = model_.Row(row - 1);
    return r ? r->object : nullptr;
}

bool tVdDataGrid::IsGroupRow(int row) const {
    const GridRow* r = model_.Row(row - 1);
    return r && !r->object && r->groupChild;
}

QString tVdDataGrid::CellText(int column, int row) const {
    return model_.data(model_.index(row - 1, column), Qt::DisplayRole).toString();
}

// A second click on the same column turns the direction; another column keeps it. With column 2
// sorted descending (SortMode 3), a click stores 103. Fill reads the number back, so both must use
// the same coding.
void tVdDataGrid::ClickHeader(int column) {
    if (!Sorted || !listed_) return;
    if (column == sortColumn_)
        ascending_ = !ascending_;
    else
        sortColumn_ = column;
    listed_->SortMode = ascending_ ? column + 101 : column + 1;
    TData* listed = listed_;
    listed->Sort();
    // The grid may list another node by the time Sort returns; that one must not be replaced.
    if (listed_ == listed) Fill(listed);
}

// Finds the nearest row with an object in the given direction, then tries the other way; 0 means
// there is none. Going up from row 2 to group row 1 finds nothing above and so comes back to row
// 2. The downward search does not call itself, which ends the recursion.
int tVdDataGrid::DataRowNear(int row, bool down) const {
    const int last = model_.rowCount();
    if (down) {
        for (int r = row + 1; r <= last; ++r)
            if (RowObject(r)) return r;
        for (int r = 1; r < row; ++r)
            if (RowObject(r)) return r;
        return 0;
    }
    for (int r = row - 1; r >= 1; --r)
        if (RowObject(r)) return r;
    return DataRowNear(row, true);
}

void tVdDataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (!current.isValid()) return;
    const int row = current.row() + 1;
    if (!RowObject(row)) {
        // A group row is never the current row: move on in the direction of travel.
        const bool down = !previous.isValid() || current.row() >= previous.row();
        const int target = DataRowNear(row, down);
        if (target > 0 && target != row) {
            // Queued, because the view is still in the middle of this change of current row.
            // SelectRow checks the target again when it runs, as the list may have been refilled
            // meanwhile.
            QMetaObject::invokeMethod(
                this, [this, target] { SelectRow(target, true); }, Qt::QueuedConnection);
        }
        return;
    }
    if (selectionEvents_) emit rowSelected(RowObject(row));
}

void tVdDataGrid::keyPressEvent(QKeyEvent* event) {
    if (const char key = NodeKeyOf(*event)) {
        if (TData* object = CurrentObject()) object->KeyPressed(key);
        // Delete ends here, even without a current object; other characters also go on to the
        // table's own key handling.
        if (event->key() == Qt::Key_Delete) return;
    }
    QTableView::keyPressEvent(event);
}

void tVdDataGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        const QModelIndex at = indexAt(event->position().toPoint());
        TData* object = at.isValid() ? RowObject(at.row() + 1) : nullptr;
        // The row becomes current before the menu is asked for, so both concern the same object.
        // Group rows and empty space report null and leave the selection alone.
        if (object) setCurrentIndex(at);
        emit contextMenuAt(object, event->globalPosition().toPoint());
        return;
    }
    QTableView::mousePressEvent(event);
}

void tVdDataGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (TData* object = CurrentObject()) object->Open();
}

// Runs on each scroll and pulls the current row to the nearest visible edge. With model rows 10 to
// 29 in view and row 5 current, the target is 10, which is grid row 11. If that is a group row,
// the search goes on in the direction of the move.
void tVdDataGrid::KeepCurrentInView() {
    const int current = currentIndex().row();
    if (current < 0) return;
    const int top = rowAt(0);
    const int bottom = rowAt(viewport()->height() - 1);
    if (top < 0) return;
    int target = current;
    if (current < top) target = top;
    // rowAt gives -1 below the last row, so a list shorter than the view has no bottom edge to
    // keep to.
    if (bottom >= 0 && current > bottom) target = bottom;
    if (target == current) return;
    int row = target + 1;
    if (!RowObject(row)) row = DataRowNear(row, target > current);
    if (row > 0) SelectRow(row, true);
}
