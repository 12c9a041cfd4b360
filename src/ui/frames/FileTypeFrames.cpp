/*
 * Provides two frames over form objects: one edits a file type with its sizes and extensions, the
 * other a single tick for the list's settings. Both fill their widgets in the constructor and
 * change the form only in Store. The forms are held by reference and must outlive the frames.
 */
#include "ui/frames/FileTypeFrames.h"

#include "sharing/FrameEditFileType.h"
#include "ui/QtText.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

EditFileTypeFrame::EditFileTypeFrame(TFrameEditFileType& form)
    : form_(form), description_(new QLineEdit(Qs(form.EdFileType))),
      sizeFrom_(new QLineEdit(Qs(form.EdSizeFrom))),
      sizeUntil_(new QLineEdit(Qs(form.EdSizeUntil))), sizeClass_(new QComboBox),
      extensions_(new QPlainTextEdit) {
    setMinimumSize(380, 380);
    sizeClass_->addItems({"Bytes", "KB", "MB"});
    sizeClass_->setCurrentIndex(form.cbSizeClass);
    // Each extension becomes one line of the text box; Store splits them again.
    QStringList lines;
    for (const std::string& line : form.MemoExtentions)
        lines << Qs(line);
    extensions_->setPlainText(lines.join('\n'));
    description_->setObjectName("EdFileType");
    sizeFrom_->setObjectName("EdSizeFrom");
    sizeUntil_->setObjectName("EdSizeUntil");
    extensions_->setObjectName("MemoExtentions");
    // The casts give the list one common type. Only these four fields can be found by name when a
    // check fails.
    for (QWidget* w : {static_cast<QWidget*>(description_), static_cast<QWidget*>(sizeFrom_),
                       static_cast<QWidget*>(sizeUntil_), static_cast<QWidget*>(extensions_)})
        byName_[Ss(w->objectName())] = w;

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 8, 12, 8);
    int row = 0;
    grid->addWidget(SectionLabel("Description", this), row++, 0, 1, 4);
    grid->addWidget(description_, row++, 0, 1, 4);
    grid->addWidget(SectionLabel("File size", this), row++, 0, 1, 4);
    grid->addWidget(sizeFrom_, row, 0);
    grid->addWidget(new QLabel("- "), row, 1);
    grid->addWidget(sizeUntil_, row, 2);
    grid->addWidget(sizeClass_, row++, 3);
    grid->addWidget(SectionLabel("Extensions (one a line)", this), row++, 0, 1, 4);
    grid->addWidget(extensions_, row++, 0, 1, 4);
    // row is already past the end, so row - 1 is the extensions box, which takes the spare height.
    grid->setRowStretch(row - 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
}

void EditFileTypeFrame::Store() {
    form_.EdFileType = Ss(description_->text());
    form_.EdSizeFrom = Ss(sizeFrom_->text());
    form_.EdSizeUntil = Ss(sizeUntil_->text());
    // With nothing chosen the index is -1, and 0 is stored.
    form_.cbSizeClass = std::max(0, sizeClass_->currentIndex());
    // Emptied first, or a second Store would append the lines again.
    form_.MemoExtentions.clear();
    const QStringList lines = extensions_->toPlainText().split('\n');
    for (const QString& line : lines)
        form_.MemoExtentions.push_back(Ss(line));
    // Drops empty lines at the end but keeps those in between: "mp3", "", "ogg", "", "" becomes
    // "mp3", "", "ogg". Empty text splits into one empty line, which goes too, leaving an empty
    // list.
    while (!form_.MemoExtentions.empty() && form_.MemoExtentions.back().empty())
        form_.MemoExtentions.pop_back();
}

void EditFileTypeFrame::AfterFailedCheck() {
    // A name that is not in the map leaves the focus unchanged.
    const auto it = byName_.find(form_.focused);
    if (it != byName_.end()) it->second->setFocus();
}

SettingsFileTypeLstFrame::SettingsFileTypeLstFrame(TFrameSettingsFileTypeLst& form)
    : form_(form), autoBlock_(new QCheckBox("Automatically block potential dangerous files")) {
    setMinimumSize(360, 70);
    autoBlock_->setChecked(form.cbAutoBlock);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(autoBlock_);
    // Takes the spare height, so the tick stays at the top.
    layout->addStretch(1);
}

void SettingsFileTypeLstFrame::Store() {
    form_.cbAutoBlock = autoBlock_->isChecked();
}
