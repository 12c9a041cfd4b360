#pragma once
// The form of the move dialog: a library file and the share directory it goes to.
#include "core/UserIO.h"
#include "sharing/DirectoryWalk.h"

#include <string>
#include <vector>

class TSharedFile;

class TFrameMoveSharedFile : public EditFrame {
public:
    // Fills the folder tree: every share with the directories below it.
    explicit TFrameMoveSharedFile(TSharedFile& file);

    std::string lblFileName;
    std::string lblFrom; // the file's directory, no trailing '/'
    std::string lblTo;   // the target directory, no trailing '/'
    std::vector<FolderNode> TreeView;

    // The folder picked in the tree, as a full directory path.
    void SelectFolder(const std::string& directory);

    std::string Caption() const override;
    // Moves the file on disk and in the library; reports a failure and stays open.
    bool Accept() override;

private:
    TSharedFile& file_;
};
