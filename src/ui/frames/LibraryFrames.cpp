/*
 * Connects four library forms to their widgets. The sort and move frames work on the form while
 * the user acts and then refresh from it, so the form holds the truth and the widgets only mirror
 * it. The settings and rename frames fill their controls once in the constructor and write them
 * back in Store. The folder tree is built recursively, and each item carries its directory as
 * hidden data for the later selection.
 */
#include "ui/frames/LibraryFrames.h"

#include "sharing/FrameMoveSharedFile.h"
#include "sharing/FrameOptionsFileLibrary.h"
#include "sharing/FrameRenameSharedFile.h"
#include "sharing/FrameSortSharedFiles.h"
#include "ui/ImageList.h"
#include "ui/QtText.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

SortSharedFilesFrame::SortSharedFilesFrame(TFrameSortSharedFiles& form)
    : form_(form), list_(new QListWidget) {
    setMinimumSize(300, 200);
    list_->setObjectName("ListBox");
    auto* up = new QPushButton("Move up");
    auto* down = new QPushButton("Move down");
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(up);
    buttons->addWidget(down);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    Load();
    connect(up, &QPushButton::clicked, this, [this] { MoveUp(); });
    connect(down, &QPushButton::clicked, this, [this] { MoveDown(); });
    // The first press of a double click has already made the row current, so MoveUp acts on the
    // item under the mouse.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { MoveUp(); });
}

// Rebuilds the rows from the form. Clearing the list loses the current row, so it is set again
// from form_.selected at the end.
void SortSharedFilesFrame::Load() {
    list_->clear();
    for (const std::string& item : form_.ListBox)
        list_->addItem(Qs(item));
    list_->setCurrentRow(form_.selected);
}

// Passes the current row to the form, lets the form reorder its own list and then reloads. The
// highlight thus follows whatever form_.selected holds after the move.
void SortSharedFilesFrame::MoveUp() {
    form_.selected = std::max(0, list_->currentRow());
    form_.MoveUp();
    Load();
}

void SortSharedFilesFrame::MoveDown() {
    form_.selected = std::max(0, list_->currentRow());
    form_.MoveDown();
    Load();
}

// The order itself is already in the form, so only the row is written. With no current row Qt
// reports -1, which becomes 0.
void SortSharedFilesFrame::Store() {
    form_.selected = std::max(0, list_->currentRow());
}

OptionsFileLibraryFrame::OptionsFileLibraryFrame(TFrameOptionsFileLibrary& form)
    : form_(form), verifyDelete_(new QCheckBox("&Confirm delete")),
      recycleBin_(new QCheckBox("&Use recycle bin")) {
    setMinimumSize(300, 90);
    verifyDelete_->setChecked(form.cbVerifyDelete);
    recycleBin_->setChecked(form.cbRecycleBin);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(verifyDelete_);
    layout->addWidget(recycleBin_);
    layout->addStretch(1);
}

void OptionsFileLibraryFrame::Store() {
    form_.cbVerifyDelete = verifyDelete_->isChecked();
    form_.cbRecycleBin = recycleBin_->isChecked();
}

RenameSharedFileFrame::RenameSharedFileFrame(TFrameRenameSharedFile& form)
    : form_(form), newName_(new QLineEdit(Qs(form.EdNewName))) {
    setMinimumSize(420, 100);
    newName_->setObjectName("EdNewName");
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* current = new QLabel(Qs(form.lblCurrentName));
    current->setObjectName("lblCurrentName");
    layout->addRow("Current name", current);
    layout->addRow("New name", newName_);
}

void RenameSharedFileFrame::Store() {
    form_.EdNewName = Ss(newName_->text());
}

namespace {
// Adds a folder and, depth first, its subfolders. A root has a null parent and is returned for the
// caller to attach; a child is owned by its parent item. The match is reported through the
// reference selected, and a later match replaces an earlier one.
QTreeWidgetItem* AddFolders(const FolderNode& folder, QTreeWidgetItem* parent,
                            const std::string& selectLower, QTreeWidgetItem*& selected) {
    auto* item = new QTreeWidgetItem(QStringList{Qs(folder.caption)});
    item->setData(0, Qt::UserRole, Qs(folder.directory));
    item->setIcon(0, ImageList::Icon(4));
    if (parent) parent->addChild(item);
    // Both sides are in lower case, so a folder "Music/Live" is found for a target "music/live".
    if (Qs(folder.directory).toLower() == Qs(selectLower)) selected = item;
    for (const FolderNode& child : folder.children)
        AddFolders(child, item, selectLower, selected);
    return item;
}
} // namespace

MoveSharedFileFrame::MoveSharedFileFrame(TFrameMoveSharedFile& form)
    : form_(form), tree_(new QTreeWidget), to_(new QLabel(Qs(form.lblTo))) {
    setMinimumSize(460, 380);
    tree_->setObjectName("TreeView");
    tree_->header()->hide();
    const std::string selectLower = Ss(Qs(form.lblTo).toLower());
    QTreeWidgetItem* selected = nullptr;
    for (const FolderNode& share : form.TreeView)
        tree_->addTopLevelItem(AddFolders(share, nullptr, selectLower, selected));
    // Without a matching folder no item is made current here, and the form keeps its target.
    if (selected) {
        tree_->setCurrentItem(selected);
        tree_->scrollToItem(selected);
    }
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addRow("File", new QLabel(Qs(form.lblFileName)));
    layout->addRow("From", new QLabel(Qs(form.lblFrom)));
    layout->addRow("To", to_);
    layout->addRow(tree_);
    // Connected after the initial selection, so opening the dialog does not call SelectFolder;
    // only later changes do. The label is then read back from the form, which decides what the
    // target text is.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!item) return;
        form_.SelectFolder(Ss(item->data(0, Qt::UserRole).toString()));
        to_->setText(Qs(form_.lblTo));
    });
}
