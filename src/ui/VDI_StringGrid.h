#pragma once
// A small grid of text (at most 9 columns and 32 rows) that only shows; it takes no input.
#include <QColor>
#include <QFont>
#include <QWidget>
#include <array>

class tVdStringGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxColumns = 9;
    static constexpr int MaxRows = 32;

    explicit tVdStringGrid(QWidget* parent = nullptr);

    void SetSize(int columns, int rows);
    void SetColumnWidth(int column, int width);
    // The given width, or more when a text needs it.
    int ColumnWidth(int column) const;
    // The width up to the end of the widest text.
    int ContentWidth() const;
    void SetLeftAligned(int column, bool left);
    // Beyond the limits nothing is stored and cells read as empty.
    void SetCell(int column, int row, const QString& text, int style = 0);
    QString Cell(int column, int row) const;
    int CellStyle(int column, int row) const;
    void SetRowHeight(int height);
    int RowHeight() const { return rowHeight_; }
    void SetColours(const QColor& background, const QColor& font);
    // Width of all columns, height of all rows.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int TextWidth(int column) const;
    void ForgetTextWidths() { textWidths_.fill(-1); }
    static bool Inside(int column, int row) {
        return column >= 0 && column < MaxColumns && row >= 0 && row < MaxRows;
    }
    int columns_ = 0, rows_ = 0;
    int rowHeight_ = 15;
    std::array<int, MaxColumns> widths_{};
    // Measured texts cost a shaping each: a panel refreshed many times a second asks
    // for the widths again and again, and they change only with the texts or the font.
    mutable std::array<int, MaxColumns> textWidths_{};
    std::array<bool, MaxColumns> left_{};
    std::array<std::array<QString, MaxRows>, MaxColumns> cells_;
    std::array<std::array<int, MaxRows>, MaxColumns> styles_{};
    QColor background_ = Qt::white, font_ = Qt::black;
};
