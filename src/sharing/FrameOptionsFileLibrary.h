#pragma once
// The form of the library's settings dialog.
#include "core/UserIO.h"

class TFrameOptionsFileLibrary : public EditFrame {
public:
    bool cbVerifyDelete = true; // "&Confirm delete"
    bool cbRecycleBin = true;   // "&Use recycle bin"

    std::string Caption() const override { return "File library Settings"; }
    bool Accept() override { return true; }
};
