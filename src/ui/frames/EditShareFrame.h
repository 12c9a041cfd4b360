#pragma once
// The share editor: a mount point, the folders below it, and the two ticks.
#include "ui/frames/FrameWidget.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QTreeView;
class TFrameEditShare;

class EditShareFrame : public FrameWidget {
    Q_OBJECT
public:
    explicit EditShareFrame(TFrameEditShare& form);
    void Store() override;
    // Picks a folder as a click in the tree does.
    void PickFolder(const QString& directory);

private:
    void ShowDrive(const QString& mountPoint);

    TFrameEditShare& form_;
    QComboBox* drives_;
    QFileSystemModel* folders_;
    QTreeView* tree_;
    QCheckBox* subdirs_;
    QCheckBox* defaultDir_;
    QLabel* chosen_;
};
