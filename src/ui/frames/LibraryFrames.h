/*
 * Four frames each keep a reference to their form, which must outlive them. The settings and
 * rename frames hand over their values in Store, while the sort and move frames already change the
 * form as the user acts.
 */
#pragma once
// The library's dialogs: sort order, settings, rename and move.
#include "ui/frames/FrameWidget.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeWidget;
class TFrameMoveSharedFile;
class TFrameOptionsFileLibrary;
class TFrameRenameSharedFile;
class TFrameSortSharedFiles;

class SortSharedFilesFrame : public FrameWidget {
    Q_OBJECT
public:
    explicit SortSharedFilesFrame(TFrameSortSharedFiles& form);
    void Store() override;
    QListWidget& List() { return *list_; }
    void MoveUp();
    void MoveDown();

private:
    // Refills list_ from the form; MoveUp and MoveDown call it after the form has changed its
    // order.
    void Load();
    TFrameSortSharedFiles& form_;
    QListWidget* list_;
};

class OptionsFileLibraryFrame : public FrameWidget {
    Q_OBJECT
public:
    explicit OptionsFileLibraryFrame(TFrameOptionsFileLibrary& form);
    void Store() override;

private:
    TFrameOptionsFileLibrary& form_;
    QCheckBox* verifyDelete_;
    QCheckBox* recycleBin_;
};

class RenameSharedFileFrame : public FrameWidget {
    Q_OBJECT
public:
    explicit RenameSharedFileFrame(TFrameRenameSharedFile& form);
    void Store() override;

private:
    TFrameRenameSharedFile& form_;
    QLineEdit* newName_;
};

class MoveSharedFileFrame : public FrameWidget {
    Q_OBJECT
public:
    explicit MoveSharedFileFrame(TFrameMoveSharedFile& form);
    // Nothing is left to write: each new folder choice goes to the form at once through
    // SelectFolder.
    void Store() override {}

private:
    TFrameMoveSharedFile& form_;
    QTreeWidget* tree_;
    QLabel* to_;
};
