#pragma once
// Stable numbers for the items of lists that carry no id of their own (searches, their
// results, shares), as the control commands name them: an item keeps the number it first
// got for as long as it lives, and a list never gives a number twice. The numbers file
// beside the data file keeps them over a restart.
#include <cstdint>
#include <string>
#include <vector>

class TData;

// The item's number in its parent's list, given at the first ask; 0 without a parent.
int32_t ItemNumber(const TData& item);
// The child of list that has the number; none when no child has it.
TData* ItemWithNumber(const TData& list, int32_t number);

struct NumberedList {
    std::string name; // "searches", "shares", "results 3"
    const TData* list = nullptr;
};
// The lists whose numbers are kept; the assembled node defines it (searches come before
// the results of each search).
std::vector<NumberedList> NumberedLists();

// One line per list: its name, the next number, then the children's numbers in list order.
// Forgets the numbers of items that are gone.
void SaveItemNumbers(const std::string& path);
// The two halves of SaveItemNumbers: the text, from the tree as it stands, and the file,
// which may wait for the disk and so can be written from another thread.
std::string ItemNumbersText();
void WriteItemNumbers(const std::string& path, const std::string& text);
// Gives the children back their numbers after the data file was loaded; a list whose
// count differs from the file keeps fresh numbers.
void LoadItemNumbers(const std::string& path);
