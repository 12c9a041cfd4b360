/*
 * Moves a library file into another directory. The constructor fills the labels and walks the
 * shares for the folder tree, SelectFolder sets the target, and Accept renames the file on disk
 * before it updates the library entry. The form keeps a reference to the file, which must outlive
 * it.
 */
#include "sharing/FrameMoveSharedFile.h"

#include "core/Branches.h"
#include "core/Globals.h"
#include "core/Presentation.h"
#include "platform/Files.h"
#include "sharing/PathText.h"
#include "sharing/ShareLst.h"
#include "sharing/SharedFileLst.h"

TFrameMoveSharedFile::TFrameMoveSharedFile(TSharedFile& file) : file_(file) {
    lblFileName = file.FileName();
    lblFrom = WithoutTrailingSlash(file.Directory());
    const TSharedFileLst* library = Branches.library;
    // Proposes the directory of the last successful move. Failing that it is the file's own
    // directory, which Accept refuses until another is picked.
    lblTo = library && !library->LastMoveDir.empty() ? library->LastMoveDir : lblFrom;
    if (!Branches.shares) return;
    auto walk = Branches.shares->GetInterface();
    walk->SetSortMode(101);
    for (TData* node = walk->First(); node; node = walk->Next()) {
        const auto& share = *static_cast<const TShare*>(node);
        TreeView.push_back({share.Path, share.Path, SubFolders(share.Path)});
    }
}

std::string TFrameMoveSharedFile::Caption() const {
    return "Move file " + file_.FullPath();
}

void TFrameMoveSharedFile::SelectFolder(const std::string& directory) {
    lblTo = WithoutTrailingSlash(directory);
}

bool TFrameMoveSharedFile::Accept() {
    const std::string caption = "Could not move file";
    // Comparing the text is enough for one spelling of a path, since the trailing slash is removed
    // from both sides.
    if (lblFrom == lblTo) {
        if (UserIO)
            UserIO->Error(caption, "Cannot move to the same position",
                          "You specified to move the file to the position where\rit already "
                          "is. Press \"Cancel\" in case you do not want\rto move the file or "
                          "choose another directory.");
        return false;
    }
    const std::string target = JoinPath(lblTo, file_.FileName());
    const std::string title = "Could not move to \r" + lblTo;
    const std::string moving =
        file_.FullPath() + "\r" + "Could not be moved to " + "\r" + lblTo + "\r";
    // A name already taken, by a file or a directory, gets its own message before the disk is
    // touched.
    if (FileExists(target) || DirectoryExists(target)) {
        if (UserIO)
            UserIO->Error(caption, title, moving + "Because the filename already exists there.");
        return false;
    }
    if (!RenameFile(file_.FullPath(), target)) {
        if (UserIO)
            UserIO->Error(caption, title,
                          moving + "Perhaps the disk is full, or readonly," + "\r" +
                              "or the file is deleted using another program.");
        return false;
    }
    // The entry changes once the rename has succeeded, so after a failure the entry and
    // LastMoveDir still hold their old values.
    file_.SetFullPath(target);
    if (Branches.library) Branches.library->LastMoveDir = lblTo;
    file_.Changed();
    // The grid is refilled just when it lists the library; another list on display is left alone.
    if (PresentationActive() && Branches.library &&
        Presentation->GridListedNode() == Branches.library)
        Presentation->GridRefill(Branches.library);
    return true;
}
