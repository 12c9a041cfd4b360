/*
 * Keeps the form's paths in one spelling, the mount point with a trailing slash and the folder
 * without, and finds the mount point of a path.
 */
#include "sharing/FrameEditShare.h"

#include "platform/Files.h"
#include "sharing/PathText.h"

void TFrameEditShare::SetDrive(const std::string& mountPoint) {
    DriveComboBox = WithTrailingSlash(mountPoint);
}

void TFrameEditShare::SelectFolder(const std::string& directory) {
    Label3 = WithoutTrailingSlash(directory);
}

std::string MountPointOf(const std::string& path) {
    const std::string directory = WithTrailingSlash(path);
    std::string best = "/";
    // With "/" and "/mnt/usb/" mounted, "/mnt/usb/music" gives "/mnt/usb/", the longer match.
    for (const std::string& mount : MountPoints())
        if (directory.starts_with(mount) && mount.size() > best.size()) best = mount;
    return best;
}
