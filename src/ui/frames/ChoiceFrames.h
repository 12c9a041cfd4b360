#pragma once
// Frames that are one radio group: the download cleanup and the upload chart settings.
#include "ui/frames/FrameWidget.h"

#include <string>
#include <vector>

class QButtonGroup;

class RadioGroupFrame : public FrameWidget {
    Q_OBJECT
public:
    RadioGroupFrame(const std::string& caption, const std::vector<std::string>& items,
                    int& itemIndex, QSize size);
    void Store() override;

private:
    int& itemIndex_;
    QButtonGroup* group_;
};
