/*
 * Renames a library file within its directory. The constructor offers the name without its
 * extension, and Accept joins the directory, the typed name and the old extension into the new
 * path. The library entry follows after the rename on disk has succeeded.
 */
#include "sharing/FrameRenameSharedFile.h"

#include "platform/Files.h"
#include "sharing/SharedFile.h"

namespace {
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}
} // namespace

TFrameRenameSharedFile::TFrameRenameSharedFile(TSharedFile& file) : file_(file) {
    // Cuts by the length of Ext, so an unchanged name joined with Ext in Accept gives the old file
    // name again.
    lblCurrentName = file.FileName().substr(0, file.FileName().size() - file.Ext().size());
    EdNewName = lblCurrentName;
}

std::string TFrameRenameSharedFile::Caption() const {
    return "Rename file " + file_.FullPath();
}

bool TFrameRenameSharedFile::Accept() {
    const std::string name = Trimmed(EdNewName);
    // A name with a '/' would put the file into another directory.
    const bool valid = !name.empty() && name.find('/') == std::string::npos;
    const std::string target = file_.Directory() + name + std::string(file_.Ext());
    // An invalid name is caught first and never reaches RenameFile; both failures share one
    // message.
    if (!valid || !RenameFile(file_.FullPath(), target)) {
        if (UserIO)
            UserIO->Error("Could not rename", "It was not possible to rename this file",
                          "The name already exists or is invalid.");
        return false;
    }
    file_.SetFullPath(target);
    file_.Changed();
    return true;
}
