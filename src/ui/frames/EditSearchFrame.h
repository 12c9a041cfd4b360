/*
 * Declares the frame that carries a search's settings from a form object into widgets and back.
 */
#pragma once
#include "ui/frames/FrameWidget.h"

#include <map>

class QCheckBox;
class QComboBox;
class QLineEdit;
class TFrameEditSearch;

class EditSearchFrame : public FrameWidget {
    Q_OBJECT
public:
    explicit EditSearchFrame(TFrameEditSearch& form);
    void Store() override;
    void AfterFailedCheck() override;

private:
    void Load();

    /* Not owned; it must outlive the frame. */
    TFrameEditSearch& form_;
    QComboBox* fileType_;
    QLineEdit* sizeFrom_;
    QLineEdit* sizeUntil_;
    QComboBox* sizeClass_;
    QLineEdit* keyWords_[3];
    QLineEdit* ignore_[4];
    QCheckBox* hideHave_;
    QCheckBox* hideDownloads_;
    QCheckBox* hideRecent_;
    QComboBox* saveDir_;
    /* Finds the widget that the form names in its focused field. */
    std::map<std::string, QWidget*> byName_;
};
