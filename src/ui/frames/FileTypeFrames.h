/*
 * Two frames tie Qt controls to a form held by reference, so that form must outlive its frame.
 * Values travel from the controls back to the form in Store.
 */
#pragma once
// The file type editor and the settings of the file type list.
#include "ui/frames/FrameWidget.h"

#include <map>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class TFrameEditFileType;
class TFrameSettingsFileTypeLst;

class EditFileTypeFrame : public FrameWidget {
    Q_OBJECT
public:
    explicit EditFileTypeFrame(TFrameEditFileType& form);
    void Store() override;
    // Only the editor reacts to a failed check; SettingsFileTypeLstFrame keeps the base class's
    // empty default.
    void AfterFailedCheck() override;

private:
    TFrameEditFileType& form_;
    QLineEdit* description_;
    QLineEdit* sizeFrom_;
    QLineEdit* sizeUntil_;
    QComboBox* sizeClass_;
    QPlainTextEdit* extensions_;
    std::map<std::string, QWidget*> byName_;
};

class SettingsFileTypeLstFrame : public FrameWidget {
    Q_OBJECT
public:
    explicit SettingsFileTypeLstFrame(TFrameSettingsFileTypeLst& form);
    void Store() override;

private:
    TFrameSettingsFileTypeLst& form_;
    QCheckBox* autoBlock_;
};
