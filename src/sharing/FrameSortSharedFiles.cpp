/*
 * Turns a sort mode into an ordered list of captions and back. The constructor unpacks the mode,
 * MoveUp and MoveDown reorder the captions, and SortMode packs them into a number again.
 */
#include "sharing/FrameSortSharedFiles.h"

#include "sharing/SharedFileLst.h"

#include <algorithm>
#include <utility>

TFrameSortSharedFiles::TFrameSortSharedFiles(int sortMode) {
    std::vector<int> criteria = TSharedFileLst::SortCriteria(sortMode);
    for (int criterion = 1; criterion <= 5; ++criterion)
        if (std::find(criteria.begin(), criteria.end(), criterion) == criteria.end())
            criteria.push_back(criterion);
    for (int criterion : criteria) {
        const std::string caption = TSharedFileLst::CriterionCaption(criterion);
        // Skips a caption already listed, so a criterion repeated in the mode keeps its first,
        // highest place.
        if (std::find(ListBox.begin(), ListBox.end(), caption) == ListBox.end())
            ListBox.push_back(caption);
    }
}

void TFrameSortSharedFiles::MoveUp() {
    if (selected <= 0 || selected >= int(ListBox.size())) return;
    std::swap(ListBox[size_t(selected)], ListBox[size_t(selected - 1)]);
    // The selection follows the item, so repeated calls go on moving the same one.
    --selected;
}

void TFrameSortSharedFiles::MoveDown() {
    if (selected < 0 || selected + 1 >= int(ListBox.size())) return;
    std::swap(ListBox[size_t(selected)], ListBox[size_t(selected + 1)]);
    ++selected;
}

int TFrameSortSharedFiles::SortMode() const {
    int mode = 0;
    for (const std::string& item : ListBox) {
        const std::string letters = "PFDSE";
        const size_t digit = item.empty() ? std::string::npos : letters.find(item[0]);
        // The place in "PFDSE" plus one is the digit. Size, Path, Filename, Date/time, Extention
        // give 4, 41, 412, 4123 and finally 41235.
        if (digit != std::string::npos) mode = mode * 10 + int(digit) + 1;
    }
    return mode;
}
