/*
 * Feeds a Qt table view from rows of objects and their cell texts. Reset sets the columns and
 * empties the model; Update then brings in rows, reusing those already there and telling the view
 * just what changed. Each row keeps its texts twice, as read for comparing and as QString for
 * showing, and SetTexts keeps the two in step. rowOf_ maps objects back to rows and has to follow
 * each change of the rows' order.
 */
#include "ui/DataGridModel.h"

#include "core/Data.h"
#include "ui/QtText.h"

int DataGridModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int DataGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(headers_.size());
}

QVariant DataGridModel::data(const QModelIndex& index, int role) const {
    const GridRow* row = Row(index.row());
    if (!row || index.column() >= int(row->shown.size())) return {};
    if (role == Qt::DisplayRole) return row->shown[size_t(index.column())];
    // Group rows are left-aligned even in a right-aligned column, as their text is a heading and
    // not a value.
    if (role == Qt::TextAlignmentRole)
        return int((row->object && RightAligned(index.column()) ? Qt::AlignRight : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    return {};
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= int(headers_.size())) return {};
    if (role == Qt::DisplayRole) return headers_[size_t(section)];
    if (role == Qt::FontRole && sorted_ && section == sortColumn_) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex& index) const {
    const GridRow* row = Row(index.row());
    // Group rows stay enabled but cannot be selected, since no object stands behind them.
    if (!row || !row->object) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void DataGridModel::Reset(std::vector<QString> headers, std::vector<bool> rightAligned) {
    beginResetModel();
    headers_ = std::move(headers);
    rightAligned_ = std::move(rightAligned);
    rows_.clear();
    rowOf_.clear();
    endResetModel();
}

// Writes the differing texts of one row and widens the caller's range of changed rows, where first
// is -1 while nothing has changed. Because last is simply set to this row, callers must go through
// rows in ascending order. If rows 2 and 5 differ, the range ends as 2 to 5. The function emits
// nothing; that is left to the caller.
void DataGridModel::SetTexts(int row, std::vector<std::string>&& texts, int& first, int& last) {
    GridRow& r = rows_[size_t(row)];
    // Brings the texts to one per column: missing ones become empty and surplus ones are dropped.
    texts.resize(headers_.size());
    r.texts.resize(texts.size());
    r.shown.resize(texts.size());
    bool changed = false;
    for (size_t c = 0; c < texts.size(); ++c) {
        if (r.texts[c] == texts[c]) continue;
        r.texts[c] = std::move(texts[c]);
        r.shown[c] = Qs(r.texts[c]);
        changed = true;
    }
    if (!changed) return;
    if (first < 0) first = row;
    last = row;
}

// Works in three steps: cut the surplus rows at the end, overwrite the common ones in place,
// append the new ones. Going from 10 rows to 7 removes rows 7 to 9 and compares rows 0 to 6. The
// view hears of no full reset.
void DataGridModel::Update(std::vector<GridRow>&& rows) {
    const int oldCount = int(rows_.size());
    const int newCount = int(rows.size());
    if (newCount < oldCount) {
        beginRemoveRows({}, newCount, oldCount - 1);
        rows_.resize(size_t(newCount));
        endRemoveRows();
    }
    rowOf_.clear();
    int first = -1, last = -1;
    const int kept = std::min(oldCount, newCount);
    for (int i = 0; i < kept; ++i) {
        GridRow& incoming = rows[size_t(i)];
        GridRow& r = rows_[size_t(i)];
        // A row may show another object with the same texts. It must still be reported, because
        // alignment and flags depend on the object.
        if (r.object != incoming.object || r.groupChild != incoming.groupChild) {
            r.object = incoming.object;
            r.groupChild = incoming.groupChild;
            if (first < 0) first = i;
            last = std::max(last, i);
        }
        SetTexts(i, std::move(incoming.texts), first, last);
        // emplace does not overwrite, so an object shown in several rows keeps its first one.
        if (r.object) rowOf_.emplace(r.object, i);
    }
    // One signal covers the whole span, including unchanged rows between the first and the last
    // change.
    if (first >= 0) emit dataChanged(index(first, 0), index(last, columnCount() - 1));
    if (newCount > oldCount) {
        // Qt requires the announcement before the rows are added, with the first and last new row,
        // both inclusive.
        beginInsertRows({}, oldCount, newCount - 1);
        for (int i = oldCount; i < newCount; ++i) {
            GridRow& r = rows[size_t(i)];
            r.texts.resize(headers_.size());
            r.shown.resize(headers_.size());
            for (size_t c = 0; c < r.texts.size(); ++c)
                r.shown[c] = Qs(r.texts[c]);
            if (r.object) rowOf_.emplace(r.object, i);
            rows_.push_back(std::move(r));
        }
        endInsertRows();
    }
}

std::vector<std::string> DataGridModel::TextsOf(TData* object) const {
    std::vector<std::string> texts(headers_.size());
    for (size_t c = 0; c < texts.size(); ++c)
        texts[c] = object->GetCellText(int(c));
    return texts;
}

void DataGridModel::RefreshRow(int row) {
    const GridRow* r = Row(row);
    if (!r || !r->object) return;
    int first = -1, last = -1;
    SetTexts(row, TextsOf(r->object), first, last);
    if (first >= 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void DataGridModel::SwapRows(int a, int b) {
    if (!Row(a) || !Row(b) || a == b) return;
    std::swap(rows_[size_t(a)], rows_[size_t(b)]);
    // Group rows have no object and so no entry in the map to correct.
    if (rows_[size_t(a)].object) rowOf_[rows_[size_t(a)].object] = a;
    if (rows_[size_t(b)].object) rowOf_[rows_[size_t(b)].object] = b;
    emit dataChanged(index(a, 0), index(a, columnCount() - 1));
    emit dataChanged(index(b, 0), index(b, columnCount() - 1));
}

void DataGridModel::SetSortColumn(int column, bool sorted) {
    if (column == sortColumn_ && sorted == sorted_) return;
    sortColumn_ = column;
    sorted_ = sorted;
    // Reports all columns, because the old sort column must lose its bold font as the new one
    // gains it. Without columns the last section would be -1, so nothing is sent.
    if (!headers_.empty()) emit headerDataChanged(Qt::Horizontal, 0, int(headers_.size()) - 1);
}

// Null for a row out of range, including the -1 of an invalid index; data, flags, RefreshRow and
// SwapRows rely on this as their range check.
const GridRow* DataGridModel::Row(int row) const {
    return row >= 0 && row < int(rows_.size()) ? &rows_[size_t(row)] : nullptr;
}

int DataGridModel::RowOf(const TData* object) const {
    const auto it = rowOf_.find(object);
    return it == rowOf_.end() ? -1 : it->second;
}

bool DataGridModel::RightAligned(int column) const {
    return column >= 0 && column < int(rightAligned_.size()) && rightAligned_[size_t(column)];
}
