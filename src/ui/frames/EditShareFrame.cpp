/*
 * Lets the user choose a folder by picking a mount point and then a directory in the tree below
 * it. Both choices reach the form at once, through SetDrive and SelectFolder, while the two ticks
 * wait for Store. The folder text on screen is taken from the form's Label3 after each pick.
 */
#include "ui/frames/EditShareFrame.h"

#include "platform/Files.h"
#include "sharing/FrameEditShare.h"
#include "ui/QtText.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>

EditShareFrame::EditShareFrame(TFrameEditShare& form)
    : form_(form), drives_(new QComboBox), folders_(new QFileSystemModel(this)),
      tree_(new QTreeView), subdirs_(new QCheckBox("Share subdirectories")),
      defaultDir_(new QCheckBox("Use this as the default download directory")),
      chosen_(new QLabel) {
    setMinimumSize(420, 420);
    drives_->setObjectName("DriveComboBox");
    tree_->setObjectName("ShellTreeView");
    chosen_->setObjectName("Label3");
    subdirs_->setObjectName("cbShareSubdirs");
    defaultDir_->setObjectName("cbDefaultDownloadDir");

    folders_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders_->setReadOnly(true);
    tree_->setModel(folders_);
    // Column 0 is the name; size, type and date are hidden.
    for (int c = 1; c < folders_->columnCount(); ++c)
        tree_->hideColumn(c);
    tree_->header()->hide();

    for (const std::string& mount : MountPoints())
        drives_->addItem(Qs(mount));
    // A drive that is not among the mount points is added, because a box that is not editable can
    // only select text it lists.
    if (drives_->findText(Qs(form.DriveComboBox)) < 0) drives_->addItem(Qs(form.DriveComboBox));
    drives_->setCurrentText(Qs(form.DriveComboBox));

    chosen_->setText(Qs(form.Label3));
    chosen_->setWordWrap(true);
    QFont bold = chosen_->font();
    bold.setBold(true);
    chosen_->setFont(bold);
    subdirs_->setChecked(form.cbShareSubdirs);
    defaultDir_->setChecked(form.cbDefaultDownloadDir);
    defaultDir_->setEnabled(form.defaultDownloadDirEnabled);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(SectionLabel("Drive", this));
    layout->addWidget(drives_);
    layout->addWidget(SectionLabel("Folder", this));
    layout->addWidget(tree_, 1);
    layout->addWidget(chosen_);
    layout->addWidget(subdirs_);
    layout->addWidget(defaultDir_);

    // The tree is placed on the stored folder before the signals are connected, so opening the
    // frame does not count as a pick.
    ShowDrive(drives_->currentText());
    if (!form.Label3.empty()) {
        const QModelIndex at = folders_->index(Qs(form.Label3));
        if (at.isValid()) {
            tree_->setCurrentIndex(at);
            tree_->scrollTo(at);
        }
    }
    connect(drives_, &QComboBox::textActivated, this, [this](const QString& mount) {
        form_.SetDrive(Ss(mount));
        ShowDrive(mount);
    });
    // The selection model comes with setModel, so this connection has to follow it.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) PickFolder(folders_->filePath(current));
            });
}

void EditShareFrame::ShowDrive(const QString& mountPoint) {
    // The model loads and watches this directory, but the view needs its own root index to show it
    // as the top.
    folders_->setRootPath(mountPoint);
    tree_->setRootIndex(folders_->index(mountPoint));
}

void EditShareFrame::PickFolder(const QString& directory) {
    form_.SelectFolder(Ss(directory));
    // Shows what the form made of the pick, not the raw path.
    chosen_->setText(Qs(form_.Label3));
}

void EditShareFrame::Store() {
    form_.cbShareSubdirs = subdirs_->isChecked();
    form_.cbDefaultDownloadDir = defaultDir_->isChecked();
}
