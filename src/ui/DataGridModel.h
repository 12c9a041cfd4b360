#pragma once
// The rows of the list grid: each row holds its object (a child of the listed node, or
// none for a group row) and the texts last read from it. Texts are replaced only when
// they differ, so a refill that changes nothing repaints nothing.
#include <QAbstractTableModel>
#include <QFont>
#include <string>
#include <unordered_map>
#include <vector>

class TData;

struct GridRow {
    TData* object = nullptr;     // none for a group row
    TData* groupChild = nullptr; // a group row: the first child of its group
    std::vector<std::string> texts;
    std::vector<QString> shown;
};

class DataGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int MaxColumns = 31;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A new set of columns (a new listed node): every row goes.
    void Reset(std::vector<QString> headers, std::vector<bool> rightAligned);
    // Replaces the rows by these, writing only the texts that differ.
    void Update(std::vector<GridRow>&& rows);
    // Re-reads the texts of one row from its object.
    void RefreshRow(int row);
    void SwapRows(int a, int b);
    void SetSortColumn(int column, bool sorted);

    const GridRow* Row(int row) const;
    // The first row of the object, -1 when none shows it.
    int RowOf(const TData* object) const;
    bool RightAligned(int column) const;
    std::vector<std::string> TextsOf(TData* object) const;

private:
    void SetTexts(int row, std::vector<std::string>&& texts, int& first, int& last);

    std::vector<QString> headers_;
    std::vector<bool> rightAligned_;
    std::vector<GridRow> rows_;
    std::unordered_map<const TData*, int> rowOf_;
    int sortColumn_ = -1;
    bool sorted_ = false;
};
