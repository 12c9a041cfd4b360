#pragma once
// The form of the add and modify share dialogs: a mount point, the folder chosen below
// it, and the two ticks.
#include "core/UserIO.h"

#include <string>

class TFrameEditShare : public EditFrame {
public:
    explicit TFrameEditShare(std::string caption) : caption_(std::move(caption)) {}

    std::string DriveComboBox;         // the mount point the folder tree starts at, with '/'
    std::string Label3;                // the chosen path: no trailing '/', except the root
    bool cbShareSubdirs = true;        // "Share subdirectories"
    bool cbDefaultDownloadDir = false; // "Use this as the default download directory"
    bool defaultDownloadDirEnabled = true;

    // A new drive: the folder tree starts at its root.
    void SetDrive(const std::string& mountPoint);
    // The folder picked in the tree, as a full directory path.
    void SelectFolder(const std::string& directory);

    std::string Caption() const override { return caption_; }
    // The dialog has no checks of its own.
    bool Accept() override { return true; }

private:
    std::string caption_;
};

// The mounted file system that holds path: the longest mount point it lies below.
std::string MountPointOf(const std::string& path);
