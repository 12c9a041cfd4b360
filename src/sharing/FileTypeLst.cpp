/*
 * The list node that owns the file types and creates, finds, saves and sorts them. Types come in
 * through AddType or, while loading, through LoadChild, and other methods cast the children to
 * TFileType without a check. DisplayIndex is the number a type is found by; DangerousIndex lies
 * outside the normal numbering and is left out when the highest number is sought. The buttons hand
 * their work to DPTFileType, if there is one.
 */
#include "sharing/FileTypeLst.h"

#include "core/Branches.h"
#include "core/UserIO.h"
#include "sharing/DPT_FileType.h"
#include "web/DataVandrel.h"

#include <memory>

namespace {
constexpr int HelpTopic = 568;

// The cast is unchecked, so a child of another class in this list would be read as a file type.
const TFileType& AsType(const TData* node) {
    return *static_cast<const TFileType*>(node);
}

// One key of a sort mode: negative when x stands before y in the ascending direction,
// positive when after, 0 on a tie.
template <class T> int Order(const T& a, const T& b) {
    // Needs no more than operator<, so it serves strings and numbers alike, and it can't overflow
    // as a subtraction could.
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

TFileTypeLst::TFileTypeLst() {
    Persistent = true;
    Tag = 11;
    ShowInTree = true;
    ImageIndex = 6;
    ColumnCount = 4;
    SortMode = 0;
    DetailHeight = 45;
    DetailGridWidth = 350;
    DetailColCount = 1;
    DetailRowCount = 2;
}

// Indexes 1, 2 and 999 give 2, the last place a type can be moved down to. A list holding just the
// dangerous type gives 0.
int32_t TFileTypeLst::HighestDisplayIndex() const {
    int32_t highest = 0;
    for (const TData* c = FirstChild; c; c = c->Next) {
        const int32_t index = AsType(c).DisplayIndex;
        if (index != TFileType::DangerousIndex && index > highest) highest = index;
    }
    return highest;
}

TFileType* TFileTypeLst::FindTypeByIndex(int32_t displayIndex) const {
    for (TData* c = FirstChild; c; c = c->Next)
        if (AsType(c).DisplayIndex == displayIndex) return static_cast<TFileType*>(c);
    return nullptr;
}

// The list keeps ownership of the returned type, which is valid until it is deleted, for example
// by FreeTypes. The index isn't checked for duplicates; with two equal ones FindTypeByIndex
// returns the first.
TFileType* TFileTypeLst::AddType(int32_t displayIndex, std::string description, int32_t minSize,
                                 int32_t maxSize, uint8_t sizeUnit) {
    auto* type = new TFileType;
    type->DisplayIndex = displayIndex;
    type->Description = std::move(description);
    type->MinSize = minSize;
    type->MaxSize = maxSize;
    type->SizeUnit = sizeUnit;
    AddChild(type);
    return type;
}

void TFileTypeLst::FreeTypes() {
    while (FirstChild)
        delete FirstChild;
}

void TFileTypeLst::SaveToFile(TextFile& f) {
    // The sort mode stands before the base part, and LoadFromFile reads it in the same place.
    WriteInteger(f, SortMode);
    TData::SaveToFile(f);
}

void TFileTypeLst::LoadFromFile(TextFile& f) {
    SortMode = ReadInteger(f);
    TData::LoadFromFile(f);
}

void TFileTypeLst::LoadChild(TextFile& f, uint8_t /*tag*/) {
    AddLoadedChild<TFileType>(f);
}

// Modes 1 to 6 sort descending, 101 to 106 ascending by the same keys. Mode 102 compares the unit,
// then on ties the minimum, the maximum and the display index (keys 2, 5, 6, 3). The unit comes
// first because sizes are plain numbers that compare only within one unit: 900 KB stands before 1
// MB. True means that x goes before y.
bool TFileTypeLst::CompareChildren(int mode, const TData* x, const TData* y) const {
    const bool ascending = mode > 100;
    const TFileType& a = AsType(x);
    const TFileType& b = AsType(y);
    // Each mode compares its key and falls back to the next mode of its chain.
    for (int key = ascending ? mode - 100 : mode; key >= 1 && key <= 6;) {
        int order = 0;
        int next = 0;
        switch (key) {
        case 1:
            order = Order(a.Description, b.Description), next = 3;
            break;
        case 2:
            order = Order(a.SizeUnit, b.SizeUnit), next = 5;
            break;
        case 3:
        case 4:
            order = Order(a.DisplayIndex, b.DisplayIndex), next = 0;
            break;
        case 5:
            order = Order(a.MinSize, b.MinSize), next = 6;
            break;
        case 6:
            order = Order(a.MaxSize, b.MaxSize), next = 3;
            break;
        }
        if (order != 0) return ascending ? order < 0 : order > 0;
        // Key 0 ends the chain. The links never lead back to an earlier key, so the loop can't run
        // forever.
        key = next;
    }
    // Reached on a full tie, and at once for a mode without a key, such as the initial 0.
    return TData::CompareChildren(0, x, y);
}

std::string TFileTypeLst::GetDetailCell(int column, int row, int& style) const {
    style = 0;
    if (column != 0) return {};
    if (row == 0) return std::to_string(ChildCount) + " file types";
    if (row == 1) {
        // Without a root node the setting is shown as OFF.
        const bool on = Branches.root && Branches.root->BlockDangerous;
        return std::string("Automatically block potentional dangerous files = ") +
               (on ? "ON" : "OFF");
    }
    return {};
}

void TFileTypeLst::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, HelpTopic);
    bar.AddLeft(
        "Add filetype", 1,
        [] {
            if (DPTFileType) DPTFileType->AddFileTypeDialog();
        },
        2);
    bar.AddLeft(
        "Restore defaults", 1,
        [] {
            if (DPTFileType) DPTFileType->RestoreDefaultFileTypes();
        },
        2);
    bar.AddLeft(
        "Settings", 1,
        [] {
            if (DPTFileType) DPTFileType->FileTypeSettingsDialog();
        },
        1);
}

ColumnHeader TFileTypeLst::GetColumnHeader(int column) const {
    // The order must match the column numbers in TFileType::GetCellText, and the number of entries
    // the ColumnCount set in the constructor.
    static const ColumnHeader Columns[] = {
        {"Description", 120, false},
        {"Size", 80, true},
        {"Display index", 120, true},
        {"Extentions", 520, false},
    };
    return ColumnOf(Columns, column);
}
