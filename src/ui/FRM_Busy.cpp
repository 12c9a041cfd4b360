/*
 * Shows the progress of a long operation in a window that does not block the others. BusyShow sets
 * the texts and starts the bar at zero, BusyProgress moves it, and BusyHide hides the window,
 * which can then be used again.
 */
#include "ui/FRM_Busy.h"

#include "ui/User_IOSkin.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>

TFrmBusy::TFrmBusy(QWidget* parent)
    : QDialog(parent), title_(new QLabel), explanation_(new QLabel), bar_(new QProgressBar) {
    setModal(false);
    QPalette p = palette();
    p.setColor(QPalette::Window, UserIOSkin().question.window);
    setPalette(p);
    setAutoFillBackground(true);
    QFont f = title_->font();
    f.setPixelSize(18);
    f.setBold(true);
    title_->setFont(f);
    QPalette tp = title_->palette();
    tp.setColor(QPalette::WindowText, UserIOSkin().question.title);
    title_->setPalette(tp);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(title_);
    layout->addWidget(explanation_);
    layout->addWidget(bar_);
    setMinimumWidth(400);
}

void TFrmBusy::BusyShow(const QString& caption, const QString& title, const QString& explanation,
                        int maximum) {
    setWindowTitle(caption);
    title_->setText(title);
    explanation_->setText(explanation);
    // At least 1, because Qt shows a bar with the range 0 to 0 as a moving indicator without a
    // position.
    bar_->setRange(0, std::max(1, maximum));
    bar_->setValue(0);
    show();
    raise();
}

void TFrmBusy::BusyProgress(int position) {
    if (!isVisible()) show();
    // QProgressBar ignores values outside its range, so a position of 130 with a maximum of 100 is
    // brought to 100 first.
    bar_->setValue(std::clamp(position, bar_->minimum(), bar_->maximum()));
    // Lets the window repaint while the caller is still working. Other pending events run here
    // too, so the caller's state must be fit for their handlers.
    QApplication::processEvents();
}

void TFrmBusy::BusyHide() {
    hide();
}

int TFrmBusy::Position() const {
    return bar_->value();
}
