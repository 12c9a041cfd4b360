#pragma once
// The form of the search dialogs (add, modify, copy): every filter of a search and its
// save directory, with the checks that run on OK.
#include "core/UserIO.h"

#include <string>
#include <vector>

class TSearch;

class TFrameEditSearch : public EditFrame {
public:
    // Empty rows and sizes, "All", "MB", all hide boxes ticked, the default download share.
    static TFrameEditSearch ForNewSearch();
    // The search's values in a form with the given caption (modify and copy).
    static TFrameEditSearch ForSearch(const TSearch& search, std::string caption);

    std::string caption;
    std::vector<std::string> cbFileTypeItems; // "All", then the types by number
    int cbFileType = 0;                       // the item index is the type number
    std::string EdSizeFrom;
    std::string EdSizeUntil;
    int cbSizeClass = 2; // "Bytes", "KB", "MB"
    std::string EdKeyWords1, EdKeyWords2, EdKeyWords3;
    std::string EdIgnore1, EdIgnore2, EdIgnore3, EdIgnore4;
    bool cbHideHave = true;
    bool cbHideDownloads = true;
    bool cbHideRecent = true;
    std::vector<std::string> cbSaveDirItems; // the shares, each followed by its subdirectories
    std::string cbSaveDir;
    // The control and the title line of the last failed check.
    std::string focused;
    std::string failure;

    std::string Caption() const override { return caption; }
    // A new file type: the sizes become the type's range, or empty with "MB".
    void cbFileTypeChange();
    // The size checks, then the keyword rows: none may be longer than a query can be. The
    // first fault is reported through UserIO.
    bool Accept() override;
    // Writes the form into the search (rows with their lower-case copies).
    void FillSearch(TSearch& search) const;

private:
    void FillLists();
    bool Fail(const char* control, const std::string& title, const std::string& explanation = {});
};
