#pragma once
// The list grid: the children of one node, a row each (at most 4999), with group rows in
// grouped lists and sorting by header clicks. Rows count from 1 as in a string grid whose
// row 0 is the header.
#include "ui/DataGridModel.h"

#include <QColor>
#include <QTableView>
#include <functional>

class TData;

class tVdDataGrid : public QTableView {
    Q_OBJECT
public:
    static constexpr int MaxRows = 5000;

    explicit tVdDataGrid(QWidget* parent = nullptr);

    void Fill(TData* node);
    TData* ListedNode() const { return listed_; }
    // The listed node's number of children at the last Fill.
    int FilledChildCount() const { return filledChildCount_; }
    void RefreshRow(int row);
    void RefreshRowsOf(const TData* node);
    void SelectObject(const TData* node);
    TData* CurrentObject() const;
    int CurrentRow() const; // 0 when none
    void SwapRows(const TData* a, const TData* b);

    // Rows including the header row, between 2 and 5000.
    int RowCount() const;
    TData* RowObject(int row) const;
    bool IsGroupRow(int row) const;
    QString CellText(int column, int row) const;
    int SortColumn() const { return sortColumn_; }
    bool Ascending() const { return ascending_; }
    void ClickHeader(int column);

    bool Sorted = true;
    QColor GroupCaptionColor = QColor(166, 202, 240);
    // The percentage a cell draws as a bar, -1 for plain text.
    std::function<int(TData* object, int column)> progressOf;

    DataGridModel& Model() { return model_; }

signals:
    void rowSelected(TData* object);
    void contextMenuAt(TData* object, QPoint globalPos);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void SelectRow(int row, bool raiseEvent);
    int DataRowNear(int row, bool down) const;
    void KeepCurrentInView();

    DataGridModel model_;
    TData* listed_ = nullptr;
    int filledChildCount_ = 0;
    int sortColumn_ = 0;
    bool ascending_ = false;
    bool grouped_ = false;
    bool selectionEvents_ = true;
};
