#pragma once
// The form of the rename dialog: a new name for a library file, its extension kept.
#include "core/UserIO.h"

#include <string>

class TSharedFile;

class TFrameRenameSharedFile : public EditFrame {
public:
    explicit TFrameRenameSharedFile(TSharedFile& file);

    std::string lblCurrentName; // the name without its extension
    std::string EdNewName;

    std::string Caption() const override;
    // Renames the file on disk and in the library; reports a failure and stays open.
    bool Accept() override;

private:
    TSharedFile& file_;
};
