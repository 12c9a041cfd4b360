/*
 * Wraps the widgets of an edit frame in a modal dialog with OK and Cancel. Run blocks until the
 * dialog is closed and tells whether it was accepted. OK first calls Store on the widgets and then
 * asks the frame to accept; a refusal keeps the dialog open. The frame is taken by reference and
 * must outlive the dialog.
 */
#include "ui/FRM_Dialog.h"

#include "core/UserIO.h"
#include "ui/ImageList.h"
#include "ui/QtText.h"
#include "ui/User_IOSkin.h"
#include "ui/VDI_ButtonBar.h"
#include "ui/frames/FrameWidget.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>

TFrmDialog::TFrmDialog(EditFrame& frame, std::unique_ptr<FrameWidget> widgets, QWidget* parent)
    : QDialog(parent), frame_(frame), widgets_(std::move(widgets)), buttons_(new tVdButtonBar) {
    setWindowTitle(Qs(frame.Caption()));
    setWindowIcon(ImageList::ProgramIcon());
    setModal(true);
    QFont f = font();
    f.setPointSize(10);
    setFont(f);
    const tUserIOSkin& skin = UserIOSkin();
    QPalette p = palette();
    p.setColor(QPalette::Window, skin.dialogFrame);
    setPalette(p);
    setAutoFillBackground(true);

    QPalette inner = widgets_->palette();
    inner.setColor(QPalette::Window, skin.dialogInner);
    inner.setColor(QPalette::WindowText, Qt::black);
    widgets_->setPalette(inner);
    widgets_->setAutoFillBackground(true);
    QPalette bar = buttons_->palette();
    bar.setColor(QPalette::Window, skin.dialogButtonBar);
    buttons_->setPalette(bar);

    auto* layout = new QVBoxLayout(this);
    // With no spacing inside, the dialog's own colour shows as a border of 3 pixels around the
    // widgets and the button bar.
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(0);
    // The stretch of 1 gives extra height to the widgets, while the button bar keeps its own.
    layout->addWidget(widgets_.get(), 1);
    layout->addWidget(buttons_);
    buttons_->AddRight(
        "OK", OkId, [this] { PressOk(); }, 1);
    buttons_->AddRight(
        "Cancel", CancelId, [this] { PressCancel(); }, 1);
    adjustSize();
}

TFrmDialog::~TFrmDialog() {
    // The frame widgets belong to the layout too: take them out before they go.
    if (widgets_) widgets_->setParent(nullptr);
}

bool TFrmDialog::Run() {
    return exec() == QDialog::Accepted;
}

void TFrmDialog::PressOk() {
    // Must come before Accept(), so that the frame judges what was entered and not its earlier
    // values.
    widgets_->Store();
    if (frame_.Accept()) {
        accept();
        return;
    }
    widgets_->AfterFailedCheck();
}

// Calls neither Store nor Accept, so nothing is passed from the widgets to the frame here.
void TFrmDialog::PressCancel() {
    reject();
}

// Takes Enter and Escape away from QDialog, whose own handling would press the default button or
// reject; other keys go on to it.
void TFrmDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Enter and Escape act only from an edit box, a check box or no focus at all.
    QWidget* focus = focusWidget();
    const bool plain = !focus || qobject_cast<QLineEdit*>(focus) || qobject_cast<QCheckBox*>(focus);
    if (!plain) {
        // Marks the key as handled without acting, so it does not travel on to a parent. Enter
        // that reaches the dialog from, say, a multi-line text box therefore does not close it.
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape)
        PressCancel();
    else
        PressOk();
}
