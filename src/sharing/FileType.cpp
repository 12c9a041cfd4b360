/*
 * A file type is a tree node whose children are its extensions. This code saves and loads both,
 * turns the size range and extensions into the texts of the grid and detail view, and offers the
 * type's commands. Edit, move and remove are passed on to DPTFileType, which may be null and is
 * tested at the moment of the click or key press. DisplayIndex decides which commands a type
 * allows, and the type with DangerousIndex can't be moved or removed.
 */
#include "sharing/FileType.h"

#include "core/UserIO.h"
#include "sharing/DPT_FileType.h"
#include "sharing/FileTypeLst.h"

#include <memory>

namespace {
// Both classes carry the same tag, so it can't tell a type from an extension; the parent's
// LoadChild decides which class is created.
constexpr uint8_t FileTypeTag = 11;
constexpr int HelpTopic = 568;
} // namespace

TFileExt::TFileExt() {
    Persistent = true;
    Tag = FileTypeTag;
    DetailHeight = 45;
    DetailGridWidth = 2000;
    DetailColCount = 2;
    DetailRowCount = 2;
}

TFileExt::TFileExt(std::string extension, bool shared) : TFileExt() {
    Extension = std::move(extension);
    Shared = shared;
}

// The fields have no names in the file, so LoadFromFile must read them in exactly this order.
void TFileExt::SaveToFile(TextFile& f) {
    WriteString(f, Extension);
    WriteBoolean(f, Shared);
}

void TFileExt::LoadFromFile(TextFile& f) {
    Extension = ReadString(f);
    Shared = ReadBoolean(f);
}

TFileType::TFileType() {
    Persistent = true;
    Tag = FileTypeTag;
    ShowParentIcon = true;
    ImageIndex = 13;
    ColumnCount = 2;
    Sortable = false;
    DetailHeight = 45;
    DetailGridWidth = 2000;
    DetailColCount = 2;
    DetailRowCount = 2;
}

std::string TFileType::ExtensionList() const {
    std::string list;
    for (const TData* c = FirstChild; c; c = c->Next) {
        // The separator goes before each extension but the first, so "MP3" and "OGG" give
        // "MP3;OGG" with none at the end.
        if (c != FirstChild) list += ';';
        list += static_cast<const TFileExt*>(c)->Extension;
    }
    return list;
}

std::string TFileType::SizeText() const {
    // A zero maximum leaves the upper end open, while zero on both sides means no range at all.
    // For example 0, 20 and unit 2 give "0 - 20 MB".
    if (MinSize == 0 && MaxSize == 0) return {};
    std::string text = std::to_string(MinSize) + " - ";
    if (MaxSize != 0) text += std::to_string(MaxSize);
    static const char* const units[] = {" bytes", " KB", " MB"};
    // The test keeps a unit read from a file from indexing past the three names; an unknown unit
    // is left out.
    if (SizeUnit <= 2) text += units[SizeUnit];
    return text;
}

void TFileType::AddExtension(std::string extension, bool shared) {
    AddChild(new TFileExt(std::move(extension), shared));
}

// The loop relies on the destructor of a child to unlink it and move FirstChild on. Pointers to
// the old extensions are invalid afterwards.
void TFileType::FreeExtensions() {
    while (FirstChild)
        delete FirstChild;
}

void TFileType::SaveToFile(TextFile& f) {
    WriteInteger(f, DisplayIndex);
    WriteString(f, Description);
    WriteInteger(f, MinSize);
    WriteInteger(f, MaxSize);
    WriteByte(f, SizeUnit);
    // The base part comes after the type's own fields here and in LoadFromFile, and has to stay
    // last in both.
    TData::SaveToFile(f);
}

void TFileType::LoadFromFile(TextFile& f) {
    DisplayIndex = ReadInteger(f);
    Description = ReadString(f);
    MinSize = ReadInteger(f);
    MaxSize = ReadInteger(f);
    SizeUnit = ReadByte(f);
    TData::LoadFromFile(f);
}

// The tag is ignored because a type has just one kind of child. The unchecked casts to TFileExt,
// as in ExtensionList, depend on this.
void TFileType::LoadChild(TextFile& f, uint8_t /*tag*/) {
    AddLoadedChild<TFileExt>(f);
}

std::string TFileType::GetDetailCell(int column, int row, int& style) const {
    style = column == 0 ? StyleBold : 0;
    if (row == 0) return column == 0 ? "Size" : SizeText();
    if (row == 1) return column == 0 ? "Extentions" : ExtensionList();
    return {};
}

void TFileType::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, HelpTopic);
    bar.AddLeft(
        "Edit", 1,
        [this] {
            if (DPTFileType) DPTFileType->EditFileTypeDialog(*this);
        },
        1);
    bar.AddLeft(
        "Move up", 2,
        [this] {
            if (DPTFileType) DPTFileType->MoveUp(*this);
        },
        1);
    bar.AddLeft(
        "Move down", 3,
        [this] {
            if (DPTFileType) DPTFileType->MoveDown(*this);
        },
        1);
    bar.AddLeft(
        "Remove", 4,
        [this] {
            if (DPTFileType) DPTFileType->RemoveFileType(*this);
        },
        1);
}

// The ids are those given in FillButtonBar. With types 1 to 7 and the dangerous one, type 1 can't
// move up and type 7 can't move down. If the parent isn't a TFileTypeLst the highest index is
// unknown, and moving down stays enabled.
bool TFileType::IsButtonEnabled(int buttonId) const {
    const auto* list = dynamic_cast<const TFileTypeLst*>(Parent);
    switch (buttonId) {
    case 2:
        return DisplayIndex != 1 && DisplayIndex != DangerousIndex;
    case 3:
        return DisplayIndex != DangerousIndex &&
               (!list || DisplayIndex != list->HighestDisplayIndex());
    case 4:
        return DisplayIndex != DangerousIndex;
    default:
        return true;
    }
}

std::string TFileType::GetCellText(int column) const {
    switch (column) {
    case 0:
        return Description;
    case 1:
        return SizeText();
    case 2:
        return std::to_string(DisplayIndex);
    case 3:
        return ExtensionList();
    default:
        return {};
    }
}

void TFileType::Open() {
    if (DPTFileType) DPTFileType->EditFileTypeDialog(*this);
}

// Enter edits and "." removes. The key doesn't pass through IsButtonEnabled, so the dangerous type
// has to be excluded here again.
void TFileType::KeyPressed(char key) {
    if (!DPTFileType) return;
    if (key == '\r')
        DPTFileType->EditFileTypeDialog(*this);
    else if (key == '.' && DisplayIndex != DangerousIndex)
        DPTFileType->RemoveFileType(*this);
}
