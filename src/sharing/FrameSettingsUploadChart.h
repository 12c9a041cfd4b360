#pragma once
// The form of the upload chart's settings dialog.
#include "core/UserIO.h"

#include <string>
#include <vector>

class TFrameSettingsUploadChart : public EditFrame {
public:
    // "Sort chart on": 0 = "MB Uploaded", 1 = "Times uploaded".
    int rgSortChart = 0;
    const std::vector<std::string> Items{"MB Uploaded", "Times uploaded"};

    std::string Caption() const override { return "Settings"; }
    bool Accept() override { return true; }
};
