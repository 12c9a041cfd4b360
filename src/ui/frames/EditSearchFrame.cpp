/*
 * Edits a search through widgets that Load fills from the form and Store writes back, while the
 * form keeps the logic. Picking a file type makes the round trip at once: the widgets are stored,
 * the form reacts, and the size fields are read back. After a failed check the form names a field,
 * and the frame moves the keyboard focus to the widget of that name.
 */
#include "ui/frames/EditSearchFrame.h"

#include "search/FrameEditSearch.h"
#include "ui/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

// The form is held by reference and must outlive the frame. The widgets start without a parent and
// get this frame as theirs through the layout.
EditSearchFrame::EditSearchFrame(TFrameEditSearch& form)
    : form_(form), fileType_(new QComboBox), sizeFrom_(new QLineEdit), sizeUntil_(new QLineEdit),
      sizeClass_(new QComboBox), hideHave_(new QCheckBox("Hide files you already have")),
      hideDownloads_(new QCheckBox("Hide files you are downloading")),
      hideRecent_(new QCheckBox("Hide files you downloaded recently")), saveDir_(new QComboBox) {
    setMinimumSize(402, 436);
    fileType_->setMaxVisibleItems(15);
    saveDir_->setEditable(true);
    // A typed directory stays in the edit field; pressing Enter does not add it to the list.
    saveDir_->setInsertPolicy(QComboBox::NoInsert);
    // The order matters, because the position is what the form stores: KB is 1.
    sizeClass_->addItems({"Bytes", "KB", "MB"});
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setVerticalSpacing(3);
    // row moves on with the last widget of a line, so the two sizes, the dash and the unit share
    // one row.
    int row = 0;
    grid->addWidget(SectionLabel("File type", this), row++, 0, 1, 4);
    grid->addWidget(fileType_, row++, 0, 1, 4);
    grid->addWidget(SectionLabel("File size", this), row++, 0, 1, 4);
    grid->addWidget(sizeFrom_, row, 0);
    grid->addWidget(new QLabel("- "), row, 1);
    grid->addWidget(sizeUntil_, row, 2);
    grid->addWidget(sizeClass_, row++, 3);
    grid->addWidget(SectionLabel("The filename must contain the words", this), row++, 0, 1, 4);
    for (int i = 0; i < 3; ++i) {
        keyWords_[i] = new QLineEdit;
        // Each "or" takes a row of its own, so three fields fill five rows.
        if (i > 0) grid->addWidget(new QLabel("or"), row, 0, 1, 4, Qt::AlignLeft);
        if (i > 0) ++row;
        grid->addWidget(keyWords_[i], row++, 0, 1, 4);
    }
    grid->addWidget(SectionLabel("The filename must NOT contain the words", this), row++, 0, 1, 4);
    for (int i = 0; i < 4; ++i) {
        ignore_[i] = new QLineEdit;
        // Here the "and" sits beside its field in a nested layout, so four fields fill four rows.
        QHBoxLayout* line = new QHBoxLayout;
        if (i > 0) line->addWidget(new QLabel("and"));
        line->addWidget(ignore_[i], 1);
        grid->addLayout(line, row++, 0, 1, 4);
    }
    grid->addWidget(SectionLabel("Filter", this), row++, 0, 1, 4);
    grid->addWidget(hideHave_, row++, 0, 1, 4);
    grid->addWidget(hideDownloads_, row++, 0, 1, 4);
    grid->addWidget(hideRecent_, row++, 0, 1, 4);
    grid->addWidget(SectionLabel("Save downloads in", this), row++, 0, 1, 4);
    grid->addWidget(saveDir_, row++, 0, 1, 4);
    // row is now one past the last widget; the empty row takes the spare height and keeps the
    // fields together at the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    fileType_->setObjectName("cbFileType");
    sizeFrom_->setObjectName("EdSizeFrom");
    sizeUntil_->setObjectName("EdSizeUntil");
    sizeClass_->setObjectName("cbSizeClass");
    saveDir_->setObjectName("cbSaveDir");
    const char* keyNames[] = {"EdKeyWords1", "EdKeyWords2", "EdKeyWords3"};
    const char* ignoreNames[] = {"EdIgnore1", "EdIgnore2", "EdIgnore3", "EdIgnore4"};
    for (int i = 0; i < 3; ++i)
        keyWords_[i]->setObjectName(keyNames[i]);
    for (int i = 0; i < 4; ++i)
        ignore_[i]->setObjectName(ignoreNames[i]);
    // Must come after the layout and the naming: findChildren sees only widgets that already
    // belong to this frame, and those without a name are skipped.
    for (QWidget* w : findChildren<QWidget*>())
        if (!w->objectName().isEmpty()) byName_[Ss(w->objectName())] = w;

    Load();
    // activated fires for the user's picks, not for setCurrentIndex, so Load does not set it off.
    connect(fileType_, &QComboBox::activated, this, [this](int index) {
        // Stored first, so that reading the form back does not lose sizes just typed and the form
        // works on current values.
        Store();
        form_.cbFileType = index;
        form_.cbFileTypeChange();
        sizeFrom_->setText(Qs(form_.EdSizeFrom));
        sizeUntil_->setText(Qs(form_.EdSizeUntil));
        sizeClass_->setCurrentIndex(form_.cbSizeClass);
    });
}

void EditSearchFrame::Load() {
    // Emptied first, so a repeated Load does not double the items; the index can be set only once
    // they are there.
    fileType_->clear();
    for (const std::string& item : form_.cbFileTypeItems)
        fileType_->addItem(Qs(item));
    fileType_->setCurrentIndex(form_.cbFileType);
    sizeFrom_->setText(Qs(form_.EdSizeFrom));
    sizeUntil_->setText(Qs(form_.EdSizeUntil));
    sizeClass_->setCurrentIndex(form_.cbSizeClass);
    const std::string* keys[] = {&form_.EdKeyWords1, &form_.EdKeyWords2, &form_.EdKeyWords3};
    for (int i = 0; i < 3; ++i)
        keyWords_[i]->setText(Qs(*keys[i]));
    const std::string* ignores[] = {&form_.EdIgnore1, &form_.EdIgnore2, &form_.EdIgnore3,
                                    &form_.EdIgnore4};
    for (int i = 0; i < 4; ++i)
        ignore_[i]->setText(Qs(*ignores[i]));
    hideHave_->setChecked(form_.cbHideHave);
    hideDownloads_->setChecked(form_.cbHideDownloads);
    hideRecent_->setChecked(form_.cbHideRecent);
    saveDir_->clear();
    for (const std::string& item : form_.cbSaveDirItems)
        saveDir_->addItem(Qs(item));
    // The box is editable, so a directory that is not in the list is shown as well.
    saveDir_->setCurrentText(Qs(form_.cbSaveDir));
}

void EditSearchFrame::Store() {
    // currentIndex() is -1 when nothing is chosen; the form then gets 0.
    form_.cbFileType = std::max(0, fileType_->currentIndex());
    form_.EdSizeFrom = Ss(sizeFrom_->text());
    form_.EdSizeUntil = Ss(sizeUntil_->text());
    form_.cbSizeClass = std::max(0, sizeClass_->currentIndex());
    std::string* keys[] = {&form_.EdKeyWords1, &form_.EdKeyWords2, &form_.EdKeyWords3};
    for (int i = 0; i < 3; ++i)
        *keys[i] = Ss(keyWords_[i]->text());
    std::string* ignores[] = {&form_.EdIgnore1, &form_.EdIgnore2, &form_.EdIgnore3,
                              &form_.EdIgnore4};
    for (int i = 0; i < 4; ++i)
        *ignores[i] = Ss(ignore_[i]->text());
    form_.cbHideHave = hideHave_->isChecked();
    form_.cbHideDownloads = hideDownloads_->isChecked();
    form_.cbHideRecent = hideRecent_->isChecked();
    form_.cbSaveDir = Ss(saveDir_->currentText());
}

void EditSearchFrame::AfterFailedCheck() {
    const auto it = byName_.find(form_.focused);
    // A name without a widget leaves the focus where it is.
    if (it != byName_.end()) it->second->setFocus();
}
