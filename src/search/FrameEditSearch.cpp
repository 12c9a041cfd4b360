/*
 * Holds the values of the search dialog as plain fields and carries them between the form and a
 * TSearch. ForNewSearch and ForSearch build a form, Accept checks it on OK, and FillSearch writes
 * it into the search. FillSearch reports no errors itself, so Accept should have passed first.
 */
#include "search/FrameEditSearch.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/TextCompare.h"
#include "gnutella/GnuMessages.h"
#include "search/Search.h"
#include "sharing/DirectoryWalk.h"
#include "sharing/FileType.h"
#include "sharing/FileTypeLst.h"
#include "sharing/ShareLst.h"

#include <charconv>

namespace {
// The size edits as the checks read them: "0" followed by the trimmed text, all digits.
bool ReadSize(const std::string& field, int32_t& value) {
    // The leading zero lets an empty field read as 0, while 12 becomes 012 and still reads as 12.
    // A minus sign fails: -5 becomes 0-5, and the parser stops before the end. A number too large
    // for 32 bits fails through the error code.
    const std::string text = "0" + std::string(TrimText(field));
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

void AddFolders(const std::vector<FolderNode>& folders, std::vector<std::string>& items) {
    for (const FolderNode& folder : folders) {
        // A folder goes in before its children, so the list reads like an opened tree.
        items.push_back(folder.directory);
        AddFolders(folder.children, items);
    }
}
} // namespace

void TFrameEditSearch::FillLists() {
    cbFileTypeItems = {"All"};
    if (const TFileTypeLst* types = Branches.fileTypes) {
        const int32_t highest = types->HighestDisplayIndex();
        for (int32_t number = 1; number <= highest; ++number) {
            const TFileType* type = types->FindTypeByIndex(number);
            // A number without a type still gets an empty item. With types 1 and 3 the items are
            // All, type 1, empty, type 3, so the index remains the type number.
            cbFileTypeItems.push_back(type ? type->Description : std::string());
        }
    }
    cbSaveDirItems.clear();
    if (const TShareLst* shares = Branches.shares) {
        for (const TData* c = shares->FirstChild; c; c = c->Next) {
            const auto& share = *static_cast<const TShare*>(c);
            cbSaveDirItems.push_back(share.Path);
            AddFolders(SubFolders(share.Path), cbSaveDirItems);
        }
        if (const TShare* share = shares->DefaultShare()) cbSaveDir = share->Path;
    }
}

TFrameEditSearch TFrameEditSearch::ForNewSearch() {
    TFrameEditSearch frame;
    frame.caption = "Add a new search";
    frame.FillLists();
    return frame;
}

TFrameEditSearch TFrameEditSearch::ForSearch(const TSearch& search, std::string caption) {
    TFrameEditSearch frame;
    frame.caption = std::move(caption);
    // FillLists presets cbSaveDir with the default share, so it has to run before the search's own
    // directory is copied.
    frame.FillLists();
    frame.cbFileType = search.FileType;
    frame.cbSizeClass = search.SizeClass;
    frame.EdSizeFrom = std::to_string(search.SizeFrom);
    frame.EdSizeUntil = std::to_string(search.SizeUntil);
    frame.EdKeyWords1 = search.KeyWords1;
    frame.EdKeyWords2 = search.KeyWords2;
    frame.EdKeyWords3 = search.KeyWords3;
    frame.EdIgnore1 = search.Ignore1;
    frame.EdIgnore2 = search.Ignore2;
    frame.EdIgnore3 = search.Ignore3;
    frame.EdIgnore4 = search.Ignore4;
    frame.cbHideHave = search.HideHave;
    frame.cbHideDownloads = search.HideDownloading;
    frame.cbHideRecent = search.HideRecent;
    frame.cbSaveDir = search.SaveDir;
    return frame;
}

void TFrameEditSearch::cbFileTypeChange() {
    // Cleared before the lookup, so "All" or an unknown type leaves no range of the previous type
    // behind.
    EdSizeFrom.clear();
    EdSizeUntil.clear();
    cbSizeClass = 2;
    const TFileType* type =
        Branches.fileTypes ? Branches.fileTypes->FindTypeByIndex(cbFileType) : nullptr;
    // The sum is taken in 64 bits because two large 32-bit sizes could overflow. Two zeros mean
    // that the type has no range.
    if (!type || int64_t(type->MinSize) + type->MaxSize <= 0) return;
    EdSizeFrom = std::to_string(type->MinSize);
    EdSizeUntil = std::to_string(type->MaxSize);
    cbSizeClass = type->SizeUnit;
}

bool TFrameEditSearch::Fail(const char* control, const std::string& title,
                            const std::string& explanation) {
    // The fault is recorded even when there is no UserIO to show it. The result is false in each
    // case, so Accept can return it directly.
    focused = control;
    failure = title;
    if (UserIO) UserIO->Error("Illegal value", title, explanation);
    return false;
}

bool TFrameEditSearch::Accept() {
    int32_t from = 0, until = 0;
    if (!ReadSize(EdSizeFrom, from))
        return Fail("EdSizeFrom", "Minimum size must be a numeric value");
    if (!ReadSize(EdSizeUntil, until))
        return Fail("EdSizeUntil", "Maximum size must be a numeric value");
    // Zero means no bound: 500 to 0 passes, whereas 5 to 5 is refused. Both sizes share one unit,
    // so the bare numbers can be compared.
    if (from != 0 && until != 0 && from >= until)
        return Fail("EdSizeFrom", "Minimum size must be smaller than maximum size");
    if (from < 0 || until < 0) return Fail("EdSizeFrom", "Size cannot be smaller than 0");
    const std::pair<const char*, const std::string*> rows[] = {{"EdKeyWords1", &EdKeyWords1},
                                                               {"EdKeyWords2", &EdKeyWords2},
                                                               {"EdKeyWords3", &EdKeyWords3}};
    // The length counts bytes of the row as typed, without trimming.
    for (const auto& [control, row] : rows)
        if (row->size() > MaxQueryTextSent)
            return Fail(control, "Search words cannot be longer than 975 characters",
                        "A longer row cannot be sent to the network as a query.");
    // Wipes what an earlier failed attempt left.
    focused.clear();
    failure.clear();
    return true;
}

void TFrameEditSearch::FillSearch(TSearch& search) const {
    // The range test comes before the narrowing, which would turn 257 into type 1. An empty
    // selection of -1 becomes 0, which is "All".
    search.FileType = uint8_t(cbFileType >= 0 && cbFileType <= 255 ? cbFileType : 0);
    search.SizeClass = uint8_t(cbSizeClass >= 0 && cbSizeClass <= 2 ? cbSizeClass : 2);
    search.HideHave = cbHideHave;
    search.HideDownloading = cbHideDownloads;
    search.HideRecent = cbHideRecent;
    search.SizeFrom = StrToIntOrZero(TrimText(EdSizeFrom));
    search.SizeUntil = StrToIntOrZero(TrimText(EdSizeUntil));
    // The setters also renew the lower-case copies and word lists that the search filters with;
    // assigning the rows directly would leave those stale.
    search.SetKeyWords(EdKeyWords1, EdKeyWords2, EdKeyWords3);
    search.SetIgnore(EdIgnore1, EdIgnore2, EdIgnore3, EdIgnore4);
    search.SaveDir = cbSaveDir;
}
