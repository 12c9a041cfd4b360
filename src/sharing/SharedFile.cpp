#include "sharing/SharedFile.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/TextCompare.h"
#include "core/UserIO.h"
#include "platform/Clock.h"
#include "sharing/DPT_FileType.h"
#include "sharing/DPT_SharedFile.h"
#include "sharing/PathText.h"
#include "sharing/SharedFileLst.h"
#include "web/DataVandrel.h"

#include <cmath>

namespace {
constexpr int HelpTopic = 550;

std::string TwoDigits(int value) {
    return ZeroPad(value, 2);
}

std::string DateTimeText(double dateTime) {
    const Clock::Parts t = Clock::Decode(dateTime);
    return ShortDateText(dateTime) + " " + TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" +
           TwoDigits(t.second);
}

// "###,##0.###": blanks between thousands, at most three decimals, no trailing zeros.
std::string UpToThreeDecimals(double value) {
    const int64_t thousandths = std::llround(value * 1000.0);
    std::string text = FormatCount(thousandths / 1000);
    int64_t fraction = thousandths % 1000;
    if (fraction != 0) {
        std::string digits = ZeroPad(fraction, 3);
        while (digits.back() == '0')
            digits.pop_back();
        text += "." + digits;
    }
    return text;
}

std::string SizeClass(int32_t size) {
    struct Step {
        int64_t above;
        const char* name;
    };
    static const Step steps[] = {
        {524288000, "> 500 MB"},   {262144000, "250 - 500 MB"}, {104857600, "100 - 250 MB"},
        {52428800, "50 - 100 MB"}, {26214400, "25 - 50 MB"},    {10485760, "10 - 25 MB"},
        {5242880, "5 - 10 MB"},    {1048576, "1 - 5 MB"},       {512000, "500 KB - 1 MB"}};
    for (const Step& step : steps)
        if (size > step.above) return step.name;
    return "0 - 500 KB";
}

const TSharedFileLst* LibraryOf(const TSharedFile& file) {
    return dynamic_cast<const TSharedFileLst*>(file.Parent);
}
} // namespace

std::string ShortDateText(double dateTime) {
    const Clock::Parts t = Clock::Decode(dateTime);
    return ZeroPad(t.year, 4) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day);
}

TSharedFile::TSharedFile() {
    Persistent = true;
    Tag = 9;
    RowOfParentList = true;
    ShowParentIcon = true;
    ImageIndex = 12;
    DetailHeight = 90;
    DetailGridWidth = 350;
    DetailColCount = 2;
    DetailRowCount = 5;
}

TSharedFile::~TSharedFile() {
    if (Parent) Parent->RemoveChild(this);
}

void TSharedFile::SetFullPath(const std::string& path) {
    auto* list = dynamic_cast<TSharedFileLst*>(Parent);
    if (list) list->PathChanging(*this);
    const bool nameChanged = NamePart(path) != FileName;
    FullPath = path;
    FileName = NamePart(path);
    Directory = DirectoryPart(path);
    Ext = ExtensionPart(FileName);
    if (list) list->PathChanged(*this, nameChanged);
}

std::size_t FoldedPathHash::operator()(std::string_view path) const {
    std::size_t hash = 14695981039346656037ull;
    for (const char c : path)
        hash = (hash ^ AsciiLower(static_cast<unsigned char>(c))) * 1099511628211ull;
    return hash;
}

std::size_t FoldedPathHash::operator()(const TSharedFile* file) const {
    return (*this)(std::string_view(file->FullPath));
}

bool FoldedPathEqual::operator()(std::string_view a, const TSharedFile* b) const {
    return SameTextNoCase(a, b->FullPath);
}

bool FoldedPathEqual::operator()(const TSharedFile* a, const TSharedFile* b) const {
    return SameTextNoCase(a->FullPath, b->FullPath);
}

void TSharedFile::SetHash(std::string hash) {
    Hash = std::move(hash);
    if (auto* list = dynamic_cast<TSharedFileLst*>(Parent)) list->HashChanged(*this);
}

void TSharedFile::SaveToFile(TextFile& f) {
    WriteString(f, AddedName);
    WriteString(f, FullPath);
    WriteInteger(f, FileSize);
    WriteInteger(f, int32_t(FileIndex));
    WriteInteger(f, UploadedBytes);
    WriteCardinal(f, Reserved);
    WriteString(f, Hash);
}

void TSharedFile::LoadFromFile(TextFile& f) {
    AddedName = ReadString(f);
    SetFullPath(ReadString(f));
    FileSize = ReadInteger(f);
    FileIndex = uint32_t(ReadInteger(f));
    UploadedBytes = ReadInteger(f);
    Reserved = ReadCardinal(f);
    // Files of format 4 carry no content hash.
    if (!Branches.root || Branches.root->DataFileVersion >= 5) Hash = ReadString(f);
    FileDate = 0; // read from the disk by the library's check after the start
}

bool TSharedFile::IsShownInTree() const {
    return !Prev || Prev->GetGroupKey() != GetGroupKey();
}

std::string TSharedFile::GetDetailCell(int column, int row, int& style) const {
    style = column == 0 ? StyleBold : 0;
    static const char* const labels[] = {"Path", "Size", "Exact size", "Date\\Time", "Uploaded"};
    if (row < 0 || row > 4 || column < 0 || column > 1) return {};
    if (column == 0) return labels[row];
    switch (row) {
    case 0:
        return Directory;
    case 1:
        return FormatSize(FileSize);
    case 2:
        return FormatCount(FileSize) + " bytes";
    case 3:
        return DateTimeText(FileDate);
    default:
        if (UploadedBytes == 0) return "Nothing";
        return UpToThreeDecimals(FileSize > 0 ? double(UploadedBytes) / FileSize : 0) + " times (" +
               FormatSize(UploadedBytes) + ")";
    }
}

void TSharedFile::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, HelpTopic);
    bar.AddLeft(
        "Play", 1,
        [this] {
            if (DPTSharedFile) DPTSharedFile->PlayFile(*this);
        },
        1);
    bar.AddLeft(
        "Rename", 1,
        [this] {
            if (DPTSharedFile) DPTSharedFile->RenameSharedFile(*this);
        },
        1);
    bar.AddLeft(
        "Move", 1,
        [this] {
            if (DPTSharedFile) DPTSharedFile->MoveSharedFile(*this);
        },
        1);
    bar.AddLeft(
        "Delete", 1,
        [this] {
            if (DPTSharedFile) DPTSharedFile->DeleteSharedFile(*this);
        },
        1);
}

std::string TSharedFile::GetCellText(int column) const {
    switch (column) {
    case 0:
        return FileName;
    case 1:
        return DPTFileType ? DPTFileType->ClassifyFile(Ext, FileSize) : std::string();
    case 2:
        return FormatSize(FileSize);
    case 3:
        return Directory;
    default:
        return {};
    }
}

void TSharedFile::Open() {
    if (DPTSharedFile) DPTSharedFile->PlayFile(*this);
}

void TSharedFile::KeyPressed(char key) {
    if (!DPTSharedFile) return;
    if (key == '\r')
        DPTSharedFile->PlayFile(*this);
    else if (key == '.')
        DPTSharedFile->DeleteSharedFile(*this);
}

std::string TSharedFile::GetGroupKey() const {
    const TSharedFileLst* list = LibraryOf(*this);
    switch (list ? list->GroupDigit() : 0) {
    case 1:
        return WithoutTrailingSlash(Directory);
    case 2:
        return FileName.empty() ? std::string() : AsciiUpper(FileName.substr(0, 1));
    case 3:
        return ShortDateText(FileDate);
    case 4:
        return SizeClass(FileSize);
    case 5:
        return AsciiUpper(Ext);
    default:
        return {};
    }
}

std::string TSharedFile::GetGroupCaption(int column) const {
    const TSharedFileLst* list = LibraryOf(*this);
    if (!list || (column != 2 && column != 3)) return {};
    const TSharedFileLst::GroupTotal total = list->GroupTotals(GetGroupKey());
    return column == 2 ? FormatSize(total.bytes) : std::to_string(total.files) + " Files";
}
