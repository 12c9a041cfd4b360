/*
 * Lays out push buttons from the two edges of a fixed-height bar and runs a button's handler when
 * it is clicked. Adding a button stores it with its id and handler and places the buttons again;
 * the stored handlers also serve the menu entries made from the left side. Enabled states are
 * decided by the owner: RefreshButtonStates asks its callback about each id, so it has to run
 * after buttons are added or the conditions change.
 */
#include "ui/VDI_ButtonBar.h"

#include "ui/QtText.h"

#include <QMenu>
#include <QPushButton>

namespace {
constexpr int Margin = 5;

const char* const ButtonStyle =
    "QPushButton { background: rgb(0,128,255); color: maroon; font-weight: bold;"
    " border-top: 2px solid aqua; border-left: 2px solid aqua;"
    " border-bottom: 2px solid blue; border-right: 2px solid blue; padding: 0 4px; }"
    "QPushButton:hover { color: white; }"
    "QPushButton:pressed { border-top: 2px solid blue; border-left: 2px solid blue;"
    " border-bottom: 2px solid aqua; border-right: 2px solid aqua; }"
    "QPushButton:disabled { color: rgb(70,70,110); background: rgb(150,180,215);"
    " border-color: rgb(120,150,200); }";
} // namespace

tVdButtonBar::tVdButtonBar(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setFixedHeight(32);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
}

int tVdButtonBar::WidthOfClass(int widthClass) {
    switch (widthClass) {
    case 0:
        return 30;
    case 2:
        return 120;
    case 3:
        return 200;
    default:
        return 80;
    }
}

QPushButton* tVdButtonBar::MakeButton(const std::string& caption, int id, int widthClass,
                                      std::function<void()> handler) {
    // A single & would mark a shortcut letter in Qt; doubled, it shows as itself, so "A&B" is
    // stored as "A&&B".
    auto* button = new QPushButton(Qs(caption).replace('&', "&&"), this);
    button->setStyleSheet(ButtonStyle);
    button->setFocusPolicy(Qt::NoFocus);
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    // The width classes were chosen for narrower fonts: a caption never gets cut.
    const int need = QFontMetrics(bold).horizontalAdvance(button->text()) + 14;
    // A class 0 button is 30 wide, but a caption of 50 pixels needs 64 and gets that.
    button->setFixedWidth(std::max(WidthOfClass(widthClass), need));
    button->setProperty("buttonId", id);
    // The handler may clear this bar (a new node shown): Clear defers the deletion.
    connect(button, &QPushButton::clicked, this, [handler = std::move(handler)] {
        if (handler) handler();
    });
    // A child added to a parent that is already visible stays hidden until it is shown.
    button->show();
    return button;
}

void tVdButtonBar::AddLeft(const std::string& caption, int id, std::function<void()> handler,
                           int widthClass) {
    // A thirteenth button is dropped silently, its handler with it.
    if (left_.size() >= MaxButtonsASide) return;
    left_.push_back({MakeButton(caption, id, widthClass, handler), id, handler});
    Place();
}

void tVdButtonBar::AddRight(const std::string& caption, int id, std::function<void()> handler,
                            int widthClass) {
    if (right_.size() >= MaxButtonsASide) return;
    right_.push_back({MakeButton(caption, id, widthClass, handler), id, handler});
    Place();
}

void tVdButtonBar::Clear() {
    for (auto* side : {&left_, &right_}) {
        for (Entry& e : *side) {
            // A button's own click may have led here: it goes once that is over.
            e.button->hide();
            e.button->deleteLater();
        }
        side->clear();
    }
}

void tVdButtonBar::RefreshButtonStates() {
    if (!onEnableDisable) return;
    for (auto* side : {&left_, &right_})
        for (Entry& e : *side) {
            // The callback gets the present state, so leaving the flag alone changes nothing.
            bool enabled = e.button->isEnabled();
            onEnableDisable(e.id, enabled);
            e.button->setEnabled(enabled);
        }
}

void tVdButtonBar::AddToMenu(QMenu& menu) const {
    for (const Entry& e : left_) {
        if (e.id >= 100) continue;
        QAction* action = menu.addAction(e.button->text());
        action->setEnabled(e.button->isEnabled());
        // The action holds its own copy of the handler, so it does not depend on the bar's entry,
        // which Clear removes.
        connect(action, &QAction::triggered, &menu, [handler = e.handler] {
            if (handler) handler();
        });
    }
}

QPushButton* tVdButtonBar::Button(int id) const {
    // Left comes first, so an id used on both sides yields the left button.
    for (auto* side : {&left_, &right_})
        for (const Entry& e : *side)
            if (e.id == id) return e.button;
    return nullptr;
}

void tVdButtonBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    Place();
}

void tVdButtonBar::Place() {
    // At the fixed height of 32 a button is 24 high, with 4 above and below.
    const int h = std::max(20, height() - 8);
    int x = Margin;
    for (Entry& e : left_) {
        e.button->setGeometry(x, (height() - h) / 2, e.button->width(), h);
        x += e.button->width() + Margin;
    }
    // From the right edge inwards: the first button added ends up outermost.
    x = width() - Margin;
    for (Entry& e : right_) {
        x -= e.button->width();
        e.button->setGeometry(x, (height() - h) / 2, e.button->width(), h);
        x -= Margin;
    }
}
