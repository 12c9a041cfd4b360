/*
 * Builds a modal window for one of three kinds and reports the id it was closed with. The kind
 * picks the colours, the picture, the buttons and the keys that count. Buttons and keys both end
 * in Close, which stores the id and ends the modal loop, and Run then returns it.
 */
#include "ui/FRM_UserDialogs.h"

#include "ui/ImageList.h"
#include "ui/User_IOSkin.h"
#include "ui/VDI_ButtonBar.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>

TFrmUserDialog::TFrmUserDialog(UserDialogKind kind, const QString& caption, const QString& title,
                               const QString& explanation, QWidget* parent)
    : QDialog(parent), kind_(kind), buttons_(new tVdButtonBar) {
    setWindowTitle(caption);
    setWindowIcon(ImageList::ProgramIcon());
    setModal(true);
    // Questions and messages share one set of colours; errors have their own.
    const DialogColours& colours =
        kind == UserDialogKind::Error ? UserIOSkin().error : UserIOSkin().question;
    QPalette p = palette();
    p.setColor(QPalette::Window, colours.window);
    p.setColor(QPalette::WindowText, colours.text);
    setPalette(p);
    setAutoFillBackground(true);

    // The kind is the index into this table, so its order must match UserDialogKind, and a new
    // kind needs its picture at the same position.
    const QStyle::StandardPixmap pictures[] = {QStyle::SP_MessageBoxQuestion,
                                               QStyle::SP_MessageBoxInformation,
                                               QStyle::SP_MessageBoxCritical};
    auto* picture = new QLabel;
    picture->setPixmap(style()->standardIcon(pictures[int(kind)]).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);

    auto* titleLabel = new QLabel(title);
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    titleLabel->setObjectName("title");
    QPalette tp = titleLabel->palette();
    tp.setColor(QPalette::WindowText, colours.title);
    titleLabel->setPalette(tp);
    titleLabel->setWordWrap(true);

    auto* text = new QLabel(explanation);
    text->setObjectName("explanation");
    // Lines break only where the explanation itself breaks them, so the window widens to the
    // longest one, while the title wraps.
    text->setWordWrap(false);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* words = new QVBoxLayout;
    words->addWidget(titleLabel);
    words->addSpacing(6);
    words->addWidget(text, 1);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(16, 16, 20, 16);
    body->setSpacing(16);
    body->addWidget(picture);
    body->addLayout(words, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(body, 1);
    layout->addWidget(buttons_);
    QPalette bp = buttons_->palette();
    bp.setColor(QPalette::Window, colours.buttonBar);
    buttons_->setPalette(bp);

    switch (kind) {
    case UserDialogKind::Question:
        buttons_->AddRight(
            "Yes", YesId, [this] { Close(YesId); }, 1);
        buttons_->AddRight(
            "No", NoId, [this] { Close(NoId); }, 1);
        break;
    case UserDialogKind::Message:
        // The single button of a message carries NoId, so Run returns 98 after it, whereas the
        // single button of an error returns 99.
        buttons_->AddRight(
            "Ok", NoId, [this] { Close(NoId); }, 1);
        break;
    case UserDialogKind::Error:
        buttons_->AddRight(
            "OK", YesId, [this] { Close(YesId); }, 1);
        break;
    }
    setMinimumWidth(420);
    // Comes last, when the layout holds everything it has to measure.
    adjustSize();
}

int TFrmUserDialog::Run() {
    // Reset for each run, so a window closed without a button or a listed key gives 98 and not the
    // answer of an earlier run.
    result_ = NoId;
    exec();
    return result_;
}

// Run reads result_ and not the value of exec, so the id is stored before done ends the loop.
void TFrmUserDialog::Close(int id) {
    result_ = id;
    done(id == YesId ? QDialog::Accepted : QDialog::Rejected);
}

// QDialog's own handler is not called, as it would reject the window on Escape whatever its kind.
// A message therefore stays open on Escape, while a question takes it as No and an error closes
// with YesId.
void TFrmUserDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    switch (kind_) {
    case UserDialogKind::Question:
        if (enter || key == Qt::Key_Y) return Close(YesId);
        if (key == Qt::Key_Escape || key == Qt::Key_N) return Close(NoId);
        break;
    case UserDialogKind::Message:
        if (enter) return Close(NoId);
        break;
    case UserDialogKind::Error:
        if (enter || key == Qt::Key_Escape || key == Qt::Key_O || key == Qt::Key_K)
            return Close(YesId);
        break;
    }
    // Escape and the rest do nothing unless the table above says so.
    event->accept();
}
