#pragma once
// The form of the library's sort dialog: the five criteria in order of precedence.
#include "core/UserIO.h"

#include <string>
#include <vector>

class TFrameSortSharedFiles : public EditFrame {
public:
    // The criteria of the mode first, then any it lacks.
    explicit TFrameSortSharedFiles(int sortMode);

    std::vector<std::string> ListBox; // "Path", "Filename", "Date/time", "Size", "Extention"
    int selected = 0;

    // Exchange the selected item with its neighbour; nothing at the ends.
    void MoveUp();
    void MoveDown();
    // The digits of the first letters, top to bottom: P 1, F 2, D 3, S 4, E 5.
    int SortMode() const;

    std::string Caption() const override { return "Sort"; }
    bool Accept() override { return true; }
};
