/*
 * Shows one node at a time: its icons and title, a grid of its cells, a free area that the node
 * fills through the builder, and its buttons. Show also serves as the refresh and pulls everything
 * from the node; it remembers which node the area and the buttons were last made for, and keeps
 * those in place when the node is the same. The remembered pointers are not owned, so Forget must
 * be called before a node is deleted.
 */
#include "ui/VDI_DataDetailPanel.h"

#include "core/Data.h"
#include "ui/ImageList.h"
#include "ui/QtText.h"
#include "ui/VDI_ButtonBar.h"
#include "ui/VDI_StringGrid.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

namespace {
constexpr int ImageColumn = 30;
} // namespace

tVdDataDetailPanel::tVdDataDetailPanel(QWidget* parent)
    : QFrame(parent), image1_(new QLabel), image2_(new QLabel), title_(new QLabel),
      grid_(new tVdStringGrid), scroll_(new QScrollArea), area_(new QWidget),
      buttons_(new tVdButtonBar), builder_(*area_) {
    setAutoFillBackground(true);
    auto* images = new QWidget;
    images->setFixedWidth(ImageColumn);
    image1_->setParent(images);
    image2_->setParent(images);
    image1_->setGeometry(4, 6, ImageList::Size, ImageList::Size);
    image2_->setGeometry(4, 31, ImageList::Size, ImageList::Size);

    QFont titleFont("Times New Roman");
    titleFont.setPixelSize(titleSize_);
    title_->setFont(titleFont);
    title_->setFixedHeight(TitleHeight());
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    scroll_->setWidget(area_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // setWidget turns on the area's background fill, so turning it off must come after that call;
    // with both fills off the panel's own colour shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    area_->setAutoFillBackground(false);

    auto* below = new QHBoxLayout;
    below->setContentsMargins(0, 0, 0, 0);
    below->setSpacing(0);
    below->addWidget(grid_, 0, Qt::AlignTop);
    below->addWidget(scroll_, 1);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(title_);
    right->addLayout(below, 1);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(images);
    top->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top, 1);
    layout->addWidget(buttons_);

    // Answers for whichever node is shown at the time; with none, the button keeps its state.
    buttons_->onEnableDisable = [this](int id, bool& enabled) {
        if (shown_) enabled = shown_->IsButtonEnabled(id);
    };
}

namespace {
// A refresh that keeps the picture does not repaint it.
void SetImage(QLabel& label, int index) {
    const QPixmap pixmap = ImageList::Pixmap(index);
    if (label.pixmap().cacheKey() != pixmap.cacheKey()) label.setPixmap(pixmap);
}
} // namespace

int tVdDataDetailPanel::TitleHeight() const {
    return titleSize_ + 15;
}

void tVdDataDetailPanel::Show(TData* node) {
    // A hidden panel does no work and keeps its old node, so it needs another Show once it is
    // visible.
    if (isHidden()) return;
    shown_ = node;

    title_->setText(node ? Qs(node->GetTitle()) : QString());

    if (!node) {
        image1_->hide();
        image2_->hide();
    } else if (node->ShowParentIcon && node->Parent) {
        SetImage(*image1_, node->Parent->GetImageIndex());
        SetImage(*image2_, node->GetImageIndex());
        image1_->show();
        image2_->show();
    } else {
        SetImage(*image1_, node->GetImageIndex());
        image1_->show();
        image2_->hide();
    }

    if (!node) {
        grid_->hide();
    } else {
        const int columns = node->GetDetailColCount();
        const int rows = node->GetDetailRowCount();
        grid_->SetSize(columns, rows);
        for (int c = 0; c < std::min(columns, tVdStringGrid::MaxColumns); ++c) {
            grid_->SetColumnWidth(c, node->GetDetailColWidth(c));
            grid_->SetLeftAligned(c, node->IsDetailColLeftAligned(c));
            for (int r = 0; r < std::min(rows, tVdStringGrid::MaxRows); ++r) {
                int style = 0;
                const std::string text = node->GetDetailCell(c, r, style);
                grid_->SetCell(c, r, Qs(text), style);
            }
        }
        // The grid keeps the width the node asks for where the panel has room for it, and
        // never less than its texts need.
        const int need = grid_->ContentWidth();
        grid_->setMinimumWidth(need);
        // A node asking for 200 with texts needing 240 gets 240; 1 is the floor when both are
        // zero.
        grid_->setMaximumWidth(std::max({node->GetDetailGridWidth(), need, 1}));
        grid_->setFixedHeight(grid_->sizeHint().height());
        grid_->setVisible(columns > 0 && rows > 0);
    }
    if (!fillsView_ && node) {
        // With a detail height of 100, a grid of 60, a title of 35 and buttons of 32, the panel
        // becomes 167 high.
        const int inside =
            std::max(node->GetDetailHeight(), grid_->isVisible() ? grid_->height() : 0);
        setFixedHeight(inside + TitleHeight() + buttons_->height());
    } else {
        // Lifts a height fixed for an earlier node, so that the layout can stretch the panel
        // again.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }

    // Updating in place keeps what was already built; a node can force a rebuild through its flag.
    if (node && node == builtLast_ && !node->RebuildDetailPanel) {
        node->UpdateDetailPanel(builder_);
    } else {
        builder_.Clear();
        builder_.SetTopOffset(0);
        if (node) {
            // The decoration is added first, and the height it returns becomes the offset before
            // the node builds its content.
            if (decorate) builder_.SetTopOffset(decorate(node, builder_));
            node->BuildDetailPanel(builder_);
        }
    }
    builtLast_ = node;

    // Tracked apart from the area: a forced rebuild of the area leaves the same node's buttons
    // alone.
    if (!node || node != buttonsLast_) {
        buttons_->Clear();
        if (node) node->FillButtonBar(*buttons_);
    }
    buttons_->RefreshButtonStates();
    buttonsLast_ = node;
}

// A new node could be allocated at a freed one's address and pass for the same, so all three
// pointers are cleared.
void tVdDataDetailPanel::Forget(const TData* node) {
    if (!node) return;
    if (shown_ == node) shown_ = nullptr;
    if (builtLast_ == node) builtLast_ = nullptr;
    if (buttonsLast_ == node) buttonsLast_ = nullptr;
}

void tVdDataDetailPanel::AddButtonsToMenu(QMenu& menu) const {
    buttons_->AddToMenu(menu);
}

void tVdDataDetailPanel::SetPanelColour(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
    grid_->SetColours(colour, palette().color(QPalette::WindowText));
}

// Set on the label itself, so a later SetTextColour on the panel does not override it.
void tVdDataDetailPanel::SetTitleFont(const QColor& colour) {
    QPalette p = title_->palette();
    p.setColor(QPalette::WindowText, colour);
    title_->setPalette(p);
}

void tVdDataDetailPanel::SetTitleSize(int size) {
    titleSize_ = size;
    QFont f = title_->font();
    f.setPixelSize(size);
    title_->setFont(f);
    title_->setFixedHeight(TitleHeight());
}

void tVdDataDetailPanel::SetButtonBarColour(const QColor& colour) {
    QPalette p = buttons_->palette();
    p.setColor(QPalette::Window, colour);
    buttons_->setPalette(p);
}

// The grid takes both colours together, so this and SetPanelColour each pass on the other's
// present one and can be called in either order.
void tVdDataDetailPanel::SetTextColour(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
    grid_->SetColours(p.color(QPalette::Window), colour);
    builder_.SetTextColour(colour);
}
