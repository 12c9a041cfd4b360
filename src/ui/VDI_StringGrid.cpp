/*
 * Stores texts and styles in fixed arrays and paints the part that SetSize makes visible. Columns
 * are as wide as asked or as their widest text needs; measured widths are kept in textWidths_,
 * where -1 means not measured. Each change that affects a measurement must reset its entry, or
 * layout and painting go on with the old width.
 */
#include "ui/VDI_StringGrid.h"

#include "core/Presentation.h"

#include <QEvent>
#include <QPainter>

tVdStringGrid::tVdStringGrid(QWidget* parent) : QWidget(parent) {
    widths_.fill(64);
    left_.fill(true);
    ForgetTextWidths();
    setFocusPolicy(Qt::NoFocus);
    // Mouse events pass through to the widget behind the grid.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void tVdStringGrid::SetSize(int columns, int rows) {
    columns_ = std::clamp(columns, 0, MaxColumns);
    const int shown = std::clamp(rows, 0, MaxRows);
    // TextWidth measures the shown rows only, so another row count makes the kept widths stale;
    // another column count does not. Cells outside the new size keep their texts.
    if (shown != rows_) ForgetTextWidths();
    rows_ = shown;
    updateGeometry();
    update();
}

void tVdStringGrid::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= MaxColumns) return;
    widths_[size_t(column)] = std::max(0, width);
    updateGeometry();
    update();
}

void tVdStringGrid::SetLeftAligned(int column, bool left) {
    if (column < 0 || column >= MaxColumns) return;
    left_[size_t(column)] = left;
    update();
}

void tVdStringGrid::SetCell(int column, int row, const QString& text, int style) {
    if (!Inside(column, row)) return;
    QString& cell = cells_[size_t(column)][size_t(row)];
    int& cellStyle = styles_[size_t(column)][size_t(row)];
    // An unchanged cell costs no measuring, layout or repaint, which matters when a panel is
    // refreshed often.
    if (cell == text && cellStyle == style) return;
    cell = text;
    cellStyle = style;
    textWidths_[size_t(column)] = -1;
    updateGeometry();
    update();
}

// Unlike sizeHint it leaves out the free space behind the last text: two columns of 64 with texts
// needing 30 and 20 give max(30, 64 + 20) = 84, not 128.
int tVdStringGrid::ContentWidth() const {
    int x = 0, need = 0;
    for (int c = 0; c < columns_; ++c) {
        need = std::max(need, x + TextWidth(c));
        x += ColumnWidth(c);
    }
    return need;
}

int tVdStringGrid::ColumnWidth(int column) const {
    if (column < 0 || column >= MaxColumns) return 0;
    // The widths were chosen for narrower fonts: a column grows to hold its texts.
    return std::max(widths_[size_t(column)], TextWidth(column));
}

int tVdStringGrid::TextWidth(int column) const {
    if (column < 0 || column >= MaxColumns) return 0;
    int& width = textWidths_[size_t(column)];
    if (width >= 0) return width;
    // Zero is a valid result, for a column without texts, and is kept like any other.
    width = 0;
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics plain(font()), strong(bold);
    for (int r = 0; r < rows_; ++r) {
        const QString& text = cells_[size_t(column)][size_t(r)];
        if (text.isEmpty()) continue;
        const QFontMetrics& m = styles_[size_t(column)][size_t(r)] & StyleBold ? strong : plain;
        // The 4 pixels are room beside the text: one of 70 needs 74 and widens a column of 64 to
        // that.
        width = std::max(width, m.horizontalAdvance(text) + 4);
    }
    return width;
}

QString tVdStringGrid::Cell(int column, int row) const {
    return Inside(column, row) ? cells_[size_t(column)][size_t(row)] : QString();
}

int tVdStringGrid::CellStyle(int column, int row) const {
    return Inside(column, row) ? styles_[size_t(column)][size_t(row)] : 0;
}

void tVdStringGrid::SetRowHeight(int height) {
    rowHeight_ = std::max(1, height);
    updateGeometry();
    update();
}

void tVdStringGrid::SetColours(const QColor& background, const QColor& font) {
    background_ = background;
    font_ = font;
    update();
}

QSize tVdStringGrid::sizeHint() const {
    int w = 0;
    for (int c = 0; c < columns_; ++c)
        w += ColumnWidth(c);
    return {w, rows_ * rowHeight_};
}

void tVdStringGrid::changeEvent(QEvent* event) {
    // Runs before the base class handles the change, so nothing there can meet widths of the old
    // font.
    if (event->type() == QEvent::FontChange) ForgetTextWidths();
    QWidget::changeEvent(event);
}

void tVdStringGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
    p.setPen(font_);
    int x = 0;
    for (int c = 0; c < columns_; ++c) {
        // The same width as in sizeHint, so a grid of that size shows its columns in full.
        const int w = ColumnWidth(c);
        for (int r = 0; r < rows_; ++r) {
            const QString& text = cells_[size_t(c)][size_t(r)];
            if (text.isEmpty()) continue;
            const int style = styles_[size_t(c)][size_t(r)];
            QFont f = font();
            f.setBold(style & StyleBold);
            f.setItalic(style & StyleItalic);
            f.setUnderline(style & StyleUnderline);
            p.setFont(f);
            const QRect cell(x, r * rowHeight_, w, rowHeight_);
            if (left_[size_t(c)])
                p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, text);
            else
                p.drawText(cell.adjusted(0, 0, -1, 0), Qt::AlignRight | Qt::AlignVCenter, text);
        }
        x += w;
    }
}
