/*
 * Shows the state of a tUpgradeWizard and passes button clicks, keys and the closing of the window
 * back to it. The dialog decides nothing itself: each onChanged call makes Redraw build the texts
 * and buttons again from the wizard. The wizard is held by reference and must outlive the dialog,
 * whose destructor still writes to it.
 */
#include "ui/FRM_Wizard.h"

#include "ui/QtText.h"
#include "web/UpgradeWizard.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TFrmWizard::TFrmWizard(tUpgradeWizard& wizard, QWidget* parent) : QDialog(parent), wizard_(wizard) {
    setWindowTitle(Qs(wizard.Caption()));
    setMinimumSize(tUpgradeWizard::Width, tUpgradeWizard::Height);
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(this);
    QFont big = title_->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title_->setFont(big);
    layout->addWidget(title_);
    lines_ = new QVBoxLayout;
    layout->addLayout(lines_);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    layout->addWidget(bar_);
    layout->addStretch(1);
    buttons_ = new QHBoxLayout;
    buttons_->addStretch(1);
    layout->addLayout(buttons_);
    wizard_.onChanged = [this] { Redraw(); };
    Redraw();
}

TFrmWizard::~TFrmWizard() {
    // The callback holds this dialog and would otherwise be called after its end.
    wizard_.onChanged = nullptr;
}

void TFrmWizard::Run() {
    // With a wizard that has already closed, exec might wait for a change that no longer comes.
    if (!wizard_.Closed()) exec();
}

void TFrmWizard::Redraw() {
    if (wizard_.Closed()) {
        // Ends the exec in Run. While the dialog is not on screen there is nothing to end, and Run
        // tests Closed itself.
        if (isVisible()) accept();
        return;
    }
    // The widgets are deleted later and not here, because a click can lead through Press and
    // onChanged back to this method while the clicked button is still sending its signal. The
    // title and the bar are not in drawn_ and stay.
    for (QWidget* widget : drawn_)
        widget->deleteLater();
    drawn_.clear();
    title_->setText(Qs(wizard_.Title()));
    const UpgradePage page = wizard_.Page();
    const std::vector<std::string> texts = wizard_.Texts();
    for (size_t i = 0; i < texts.size(); ++i) {
        auto* line = new QLabel(Qs(texts[i]), this);
        line->setWordWrap(true);
        // The first line of the update page is what the user must read; of the error page, why.
        if (i == 0 && page == UpgradePage::Update) {
            QFont f = line->font();
            f.setUnderline(true);
            line->setFont(f);
        } else if (i == 0 && page == UpgradePage::Error) {
            QFont f = line->font();
            f.setBold(true);
            line->setFont(f);
            line->setStyleSheet("color: red");
        }
        lines_->addWidget(line);
        drawn_.push_back(line);
    }
    bar_->setVisible(page == UpgradePage::Download);
    bar_->setValue(wizard_.Progress());
    for (const WizardButton& b : wizard_.Buttons()) {
        auto* button = new QPushButton(Qs(b.caption), this);
        button->setEnabled(b.enabled);
        // The connection keeps its own copy of the id, as b is out of scope by the time of a
        // click.
        const int id = b.id;
        connect(button, &QPushButton::clicked, this, [this, id] { wizard_.Press(id); });
        buttons_->addWidget(button);
        drawn_.push_back(button);
    }
}

// Enter and Escape go to the wizard and not to QDialog, which would click a default button or
// reject the dialog.
void TFrmWizard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        wizard_.KeyUp(WizardKey::Enter);
    else if (event->key() == Qt::Key_Escape)
        wizard_.KeyUp(WizardKey::Escape);
    else
        QDialog::keyPressEvent(event);
}

void TFrmWizard::reject() {
    // Closing the window is the wizard's Escape; it decides whether that ends it.
    wizard_.KeyUp(WizardKey::Escape);
    // If the wizard is still open after the key, the base method is not called and the window
    // stays.
    if (wizard_.Closed()) QDialog::reject();
}
