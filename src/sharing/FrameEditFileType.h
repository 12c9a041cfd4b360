#pragma once
// The forms of the file-type dialogs: adding or editing a type, and the list's settings.
#include "core/UserIO.h"

#include <string>
#include <vector>

class TFileType;

class TFrameEditFileType : public EditFrame {
public:
    // Empty description, sizes 0 to 999 MB, no extensions.
    static TFrameEditFileType ForNewType();
    // The type's values, one extension a line, "NOT SHARED: " before those not shared.
    static TFrameEditFileType ForType(const TFileType& type);

    std::string caption;
    std::string EdFileType;
    std::string EdSizeFrom;
    std::string EdSizeUntil;
    int cbSizeClass = 2; // "Bytes", "KB", "MB"
    std::vector<std::string> MemoExtentions;
    // The control the last failed check put the focus on.
    std::string focused;

    std::string Caption() const override { return caption; }
    // Checks the sizes and the extensions; reports the first fault through UserIO.
    bool Accept() override;
    // Replaces the type's description, sizes and extensions by the form's.
    void FillType(TFileType& type) const;
};

class TFrameSettingsFileTypeLst : public EditFrame {
public:
    bool cbAutoBlock = false; // "Automatically block potential dangerous files"

    std::string Caption() const override { return "Filetypes Settings"; }
    bool Accept() override { return true; }
};
