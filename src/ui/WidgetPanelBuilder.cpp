/*
 * Builds controls on a free area and hands out numbers for them, counted from 1, by which later
 * calls find them again. The Add methods create a control under its parent, and Add places it,
 * stores it and lets the surrounding panels grow. Setters look the number up and do nothing if it
 * is unknown or belongs to another kind of control. Clear deletes the controls and makes the old
 * numbers invalid.
 */
#include "ui/WidgetPanelBuilder.h"

#include "ui/PanelWidgets.h"
#include "ui/QtText.h"
#include "ui/VDI_StringGrid.h"

#include <QFrame>
#include <QLabel>

namespace {
QColor FromRgb(uint32_t rgb) {
    // Red is in the highest of the three bytes: 0xA6CAF0 gives 166, 202, 240. Bits above them are
    // ignored.
    return QColor(int(rgb >> 16) & 255, int(rgb >> 8) & 255, int(rgb) & 255);
}
} // namespace

void WidgetPanelBuilder::Clear() {
    // Newest first, so a control goes before the panel that holds it. Numbering starts at 1 again
    // afterwards.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
        delete it->data();
    controls_.clear();
    area_.setMinimumSize(0, 0);
}

QWidget* WidgetPanelBuilder::Control(int handle) const {
    return handle >= 1 && handle <= int(controls_.size()) ? controls_[size_t(handle - 1)].data()
                                                          : nullptr;
}

// 0 or an unknown number means the free area itself.
QWidget* WidgetPanelBuilder::Parent(int handle) const {
    QWidget* parent = Control(handle);
    return parent ? parent : &area_;
}

int WidgetPanelBuilder::Add(QWidget* control, int parent, int left, int top) {
    // Only controls directly on the area move down; those in a panel move with it. With an offset
    // of 40, top 10 becomes 50 on the area but stays 10 inside a panel.
    const int offset = Control(parent) ? 0 : topOffset_;
    control->move(left, top + offset);
    // A child added to a parent that is already visible stays hidden until it is shown.
    control->show();
    controls_.emplace_back(control);
    // Containers grow with their contents (fonts may be wider than the layout assumed),
    // and the free area with them, so that its scroll area reaches all of them.
    Grown(control);
    return int(controls_.size());
}

// Climbs from the control to the area, enlarging each holder where needed and never shrinking one.
// A label at left 10 with width 100 ends at 109, so its panel becomes at least 115 wide; the
// panel's new edge then counts for the next holder.
void WidgetPanelBuilder::Grown(QWidget* control) {
    for (QWidget* child = control; child;) {
        QWidget* holder = child->parentWidget();
        const QRect r = child->geometry();
        if (holder == &area_) {
            area_.setMinimumSize(std::max(area_.minimumWidth(), r.right() + 4),
                                 std::max(area_.minimumHeight(), r.bottom() + 2));
            break;
        }
        if (!holder) break;
        holder->resize(std::max(holder->width(), r.right() + 6),
                       std::max(holder->height(), r.bottom() + 4));
        child = holder;
    }
}

int WidgetPanelBuilder::AddWidget(QWidget* control, int left, int top) {
    // A change of parent hides a widget; Add shows it again. From here on Clear deletes it too.
    control->setParent(&area_);
    return Add(control, 0, left, top);
}

QColor WidgetPanelBuilder::DefaultTextOn(int parent) const {
    QWidget* p = Control(parent);
    if (!p) return textColour_;
    // Lightness runs from 0 to 255: white gives 255 and so black text, the blue 0, 0, 160 gives 80
    // and so white text.
    return p->palette().color(QPalette::Window).lightness() > 128 ? QColor(Qt::black)
                                                                  : QColor(Qt::white);
}

int WidgetPanelBuilder::AddLabel(int parent, int left, int top, const std::string& text,
                                 const PanelFont& font) {
    auto* label = new QLabel(QLines(text), Parent(parent));
    QFont f = label->font();
    if (!font.family.empty()) f.setFamily(Qs(font.family));
    if (font.size > 0) f.setPixelSize(font.size);
    f.setBold(font.style & StyleBold);
    f.setItalic(font.style & StyleItalic);
    f.setUnderline(font.style & StyleUnderline);
    label->setFont(f);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     font.color ? FromRgb(font.color) : DefaultTextOn(parent));
    label->setPalette(palette);
    // Only after the font is set, as the size follows from it.
    label->adjustSize();
    return Add(label, parent, left, top);
}

int WidgetPanelBuilder::AddFramedPanel(int parent, int left, int top, int width, int height,
                                       uint32_t background) {
    auto* frame = new QFrame(Parent(parent));
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    // Without this the frame would not paint its Window colour, from which DefaultTextOn picks the
    // text colour for controls inside.
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, FromRgb(background));
    palette.setColor(QPalette::WindowText, Qt::black);
    frame->setPalette(palette);
    frame->resize(width, height);
    return Add(frame, parent, left, top);
}

int WidgetPanelBuilder::AddTextGrid(int parent, int left, int top, int width, int height,
                                    int columns, int rows) {
    auto* grid = new tVdStringGrid(Parent(parent));
    grid->SetSize(columns, rows);
    // The grid paints its own background, so it takes the parent's colour to blend in.
    const QColor background = Parent(parent)->palette().color(QPalette::Window);
    grid->SetColours(background, DefaultTextOn(parent));
    grid->resize(width, height);
    return Add(grid, parent, left, top);
}

void WidgetPanelBuilder::SetGridColumnWidth(int grid, int column, int width) {
    if (auto* g = qobject_cast<tVdStringGrid*>(Control(grid))) {
        g->SetColumnWidth(column, width);
        Fit(g);
    }
}

void WidgetPanelBuilder::SetGridCell(int grid, int column, int row, const std::string& text) {
    if (auto* g = qobject_cast<tVdStringGrid*>(Control(grid))) {
        g->SetCell(column, row, Qs(text));
        Fit(g);
    }
}

// Enlarges the grid when its columns or rows need more than the layout gave, and passes the growth
// on to its holders. It never makes the grid smaller.
void WidgetPanelBuilder::Fit(tVdStringGrid* grid) {
    const QSize need = grid->sizeHint();
    if (need.width() <= grid->width() && need.height() <= grid->height()) return;
    grid->resize(std::max(grid->width(), need.width()), std::max(grid->height(), need.height()));
    Grown(grid);
}

int WidgetPanelBuilder::AddLink(int parent, int left, int top, const std::string& text,
                                const std::string& url) {
    auto* label = new QLabel(Parent(parent));
    label->setTextFormat(Qt::RichText);
    label->setText(
        QString("<a href=\"%1\">%2</a>").arg(Qs(url).toHtmlEscaped(), Qs(text).toHtmlEscaped()));
    label->setOpenExternalLinks(true);
    label->adjustSize();
    return Add(label, parent, left, top);
}

int WidgetPanelBuilder::AddGauge(int parent, int left, int top, int width, int height,
                                 int percent) {
    auto* gauge = new GaugeWidget(Parent(parent));
    gauge->resize(width, height);
    gauge->SetPercent(percent);
    return Add(gauge, parent, left, top);
}

void WidgetPanelBuilder::SetGauge(int gauge, int percent) {
    if (auto* g = qobject_cast<GaugeWidget*>(Control(gauge))) g->SetPercent(percent);
}

void WidgetPanelBuilder::SetText(int control, const std::string& text) {
    if (auto* label = qobject_cast<QLabel*>(Control(control))) {
        // Equal text returns early and saves the layout work. After a shorter text the label
        // shrinks, but its holders keep their size.
        if (label->text() == QLines(text)) return;
        label->setText(QLines(text));
        label->adjustSize();
        Grown(label);
    }
}

void WidgetPanelBuilder::OnDoubleClick(int control, std::function<void()> handler) {
    if (QWidget* w = Control(control)) new DoubleClickFilter(w, std::move(handler));
}

void WidgetPanelBuilder::SetVisible(int control, bool visible) {
    // Hiding leaves the holders at their size, so the other controls do not move.
    if (QWidget* w = Control(control)) w->setVisible(visible);
}
