/*
 * Represents one library file in little memory: the path is split into a pooled directory and a
 * name, the name shares a single character block with the added name and any hash text, and a
 * SHA-1 is held as 20 bytes. Changes of path or hash are announced to the parent library before
 * and after they happen, because its lookups hash and compare these same parts. Saving and loading
 * use one fixed field order. The remaining methods produce the texts for rows, details and group
 * headings, the grouping being chosen by the library's GroupDigit, and pass user actions to
 * DPTSharedFile.
 */
#include "sharing/SharedFile.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/TextCompare.h"
#include "core/UserIO.h"
#include "platform/Clock.h"
#include "sharing/ContentHash.h"
#include "sharing/DPT_FileType.h"
#include "sharing/DPT_SharedFile.h"
#include "sharing/PathText.h"
#include "sharing/SharedFileLst.h"
#include "web/DataVandrel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    // Rounding to whole thousandths comes first, so that a carry reaches the integer part: 1.9996
    // becomes 2000 and prints as "2".
    const int64_t thousandths = std::llround(value * 1000.0);
    std::string text = FormatCount(thousandths / 1000);
    int64_t fraction = thousandths % 1000;
    if (fraction != 0) {
        // Padding keeps the leading zeros of the fraction: 2.05 leaves 50, which becomes "050" and
        // then "05". The loop below must end, since a fraction other than 0 has a digit that is
        // not zero.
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
    // The steps run from large to small, so the first bound exceeded names the class. A size equal
    // to a bound belongs to the class below: 1048576 bytes is "500 KB - 1 MB".
    for (const Step& step : steps)
        if (size > step.above) return step.name;
    return "0 - 500 KB";
}

const TSharedFileLst* LibraryOf(const TSharedFile& file) {
    // Null when the file has no parent or its parent is another kind of list; callers must test
    // for it.
    return dynamic_cast<const TSharedFileLst*>(file.Parent);
}
} // namespace

std::string ShortDateText(double dateTime) {
    const Clock::Parts t = Clock::Decode(dateTime);
    // Fixed widths with the year first make these texts sort in date order.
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

std::string TSharedFile::FullPath() const {
    std::string path;
    path.reserve(Directory().size() + nameSize_);
    path += Directory();
    path += FileName();
    return path;
}

bool TSharedFile::HasPath(std::string_view path) const {
    const std::string& directory = Directory();
    // Compares the two stored parts in place, without building the joined text as FullPath does.
    return path.size() == directory.size() + nameSize_ && path.starts_with(directory) &&
           path.substr(directory.size()) == FileName();
}

std::string_view TSharedFile::Ext() const {
    const std::string_view name = FileName();
    // The last dot counts: "a.tar.gz" gives ".gz", and a name that only starts with a dot, such as
    // ".profile", is returned whole.
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string_view TSharedFile::AddedName() const {
    // When the added name equals the current one the block holds no second copy, and the flag
    // sends the reader to the name.
    return addedIsName_ ? FileName() : std::string_view(text_.get() + nameSize_, addedSize_);
}

std::string_view TSharedFile::HashText() const {
    return {text_.get() + nameSize_ + (addedIsName_ ? 0 : addedSize_), hashTextSize_};
}

// Rewrites the whole block, laid end to end without terminators, and the sizes that cut it up.
// Name "b.ogg" with added name "old.ogg" and no hash text takes 12 bytes, the added name starting
// at offset 5. Views obtained earlier from FileName, AddedName or HashText are invalid after this
// call.
void TSharedFile::StoreTexts(std::string_view name, std::string_view addedName, bool addedIsName,
                             std::string_view hashText) {
    if (addedIsName) addedName = {};
    const size_t size = name.size() + addedName.size() + hashText.size();
    // The parts may lie in the block being replaced: copied before it goes.
    std::unique_ptr<char[]> block(size == 0 ? nullptr : new char[size]);
    char* out = block.get();
    for (const std::string_view part : {name, addedName, hashText}) {
        if (!part.empty()) std::copy(part.begin(), part.end(), out);
        out += part.size();
    }
    text_ = std::move(block);
    nameSize_ = uint32_t(name.size());
    addedSize_ = uint32_t(addedName.size());
    hashTextSize_ = uint32_t(hashText.size());
    addedIsName_ = addedIsName;
}

void TSharedFile::SetAddedName(std::string_view name) {
    // The name and hash text are handed back unchanged because the block can only be replaced as a
    // whole.
    StoreTexts(FileName(), name, name == FileName(), HashText());
}

void TSharedFile::SetFullPath(std::string_view path) {
    auto* list = dynamic_cast<TSharedFileLst*>(Parent);
    // The list must hear of the change while the old path is still in place, since the file's path
    // hash is computed from its current directory and name and would no longer match afterwards.
    if (list) list->PathChanging(*this);
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const bool nameChanged = name != FileName();
    if (nameChanged) {
        // A renamed file keeps the name it was added under.
        const std::string added(AddedName());
        // Renaming a file back to its added name makes the two equal again, and the second copy is
        // dropped.
        StoreTexts(name, added, added == name, HashText());
    }
    // The slash stays with the directory: "/music/a.ogg" splits into "/music/" and "a.ogg". A path
    // without a slash gets the empty directory.
    const std::string_view directory = path.substr(0, path.size() - name.size());
    // The comparison spares a pool lookup when only the name has changed.
    if (directory != Directory()) directory_ = SharedDirectory(directory);
    if (list) list->PathChanged(*this, nameChanged);
}

namespace {
// Whether path is directory + name in any letter case.
bool SamePathNoCase(std::string_view path, std::string_view directory, std::string_view name) {
    // Once the lengths agree, the path can be cut at the directory's length and each half compared
    // by itself.
    return path.size() == directory.size() + name.size() &&
           SameTextNoCase(path.substr(0, directory.size()), directory) &&
           SameTextNoCase(path.substr(directory.size()), name);
}
} // namespace

std::size_t FoldedPathHash::operator()(std::string_view path) const {
    return FoldNoCase(FoldStart, path);
}

std::size_t FoldedPathHash::operator()(const TSharedFile* file) const {
    // Must equal the hash of the full path given as text, or a lookup by text would miss the file.
    // Starting from the directory's stored hash means only the name is read.
    return FoldNoCase(file->directory_.FoldedHash(), file->FileName());
}

bool FoldedPathEqual::operator()(std::string_view a, const TSharedFile* b) const {
    return SamePathNoCase(a, b->Directory(), b->FileName());
}

std::size_t ContentHashOf::operator()(const ContentHashKey& key) const {
    if (!key.text.empty()) return std::hash<std::string_view>{}(key.text);
    // Every byte counts: a record may carry hashes that share a long prefix.
    uint64_t parts[3] = {};
    // The 20 bytes fill two parts and half of the third; the last four bytes stay zero, so equal
    // digests give equal hashes.
    std::memcpy(parts, key.digest.data(), key.digest.size());
    return std::size_t(parts[0] ^ (parts[1] * 0x9E3779B97F4A7C15ull) ^
                       (parts[2] * 0xC2B2AE3D27D4EB4Full));
}

std::size_t ContentHashOf::operator()(const TSharedFile* file) const {
    return (*this)(file->HashKey());
}

bool SameContentHash::operator()(const ContentHashKey& a, const TSharedFile* b) const {
    const ContentHashKey key = b->HashKey();
    // A digest key has an empty text, so a digest and a text differ at the first test, and the
    // digests are compared only when both texts are empty.
    return a.text == key.text && (!a.text.empty() || a.digest == key.digest);
}

std::string TSharedFile::Hash() const {
    switch (hashKind_) {
    case HashKind::Digest:
        return Base32(digest_.data(), digest_.size());
    case HashKind::Text:
        return std::string(HashText());
    default:
        return {};
    }
}

bool TSharedFile::HashIs(std::string_view hash) const {
    switch (hashKind_) {
    case HashKind::Digest: {
        // The given text is decoded and compared as bytes; one that does not decode cannot match a
        // digest.
        std::array<uint8_t, 20> digest{};
        return DecodeSha1Base32(hash, digest) && digest == digest_;
    }
    case HashKind::Text:
        return hash == HashText();
    default:
        return hash.empty();
    }
}

ContentHashKey TSharedFile::HashKey() const {
    // A file without a hash returns this default key, so HasHash has to be asked before the key is
    // taken to mean anything.
    ContentHashKey key;
    if (hashKind_ == HashKind::Digest) key.digest = digest_;
    if (hashKind_ == HashKind::Text) key.text = HashText();
    return key;
}

void TSharedFile::SetHash(std::string_view hash) {
    auto* list = dynamic_cast<TSharedFileLst*>(Parent);
    // Announced before anything is changed, so that the list can still find the file under its old
    // hash.
    if (list) list->HashChanging(*this);
    std::string_view text;
    // Sets the kind in each branch, which decides whether digest_ or the text is read later. A
    // failed decode leads to the text kind, where digest_ is not used.
    if (hash.empty())
        hashKind_ = HashKind::None;
    else if (DecodeSha1Base32(hash, digest_))
        hashKind_ = HashKind::Digest;
    else {
        hashKind_ = HashKind::Text;
        text = hash;
    }
    // Going from a text hash to a digest or to none leaves text empty, so the old text is removed
    // from the block. Replacing one digest by another does not touch the block.
    if (text != HashText()) StoreTexts(FileName(), AddedName(), addedIsName_, text);
    if (list) list->HashChanged(*this);
}

void TSharedFile::SaveToFile(TextFile& f) {
    WriteString(f, std::string(AddedName()));
    WriteString(f, FullPath());
    WriteInteger(f, FileSize);
    // Large indexes are written as negative numbers and come back unchanged through the cast in
    // LoadFromFile: 4294967295 is stored as -1.
    WriteInteger(f, int32_t(FileIndex));
    WriteInteger(f, UploadedBytes);
    WriteCardinal(f, Reserved);
    WriteString(f, Hash());
}

void TSharedFile::LoadFromFile(TextFile& f) {
    // The texts go into their block once; the file joins no list before it is read.
    const std::string added = ReadString(f);
    const std::string path = ReadString(f);
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    directory_ = SharedDirectory(std::string_view(path).substr(0, path.size() - name.size()));
    // The sizes and the added-name flag are set together with the block; the hash text is carried
    // over until SetHash below replaces it.
    StoreTexts(name, added, added == name, HashText());
    FileSize = ReadInteger(f);
    FileIndex = uint32_t(ReadInteger(f));
    UploadedBytes = ReadInteger(f);
    Reserved = ReadCardinal(f);
    // Files of format 4 carry no content hash.
    if (!Branches.root || Branches.root->DataFileVersion >= 5) SetHash(ReadString(f));
    FileDate = 0; // read from the disk by the library's check after the start
}

bool TSharedFile::IsShownInTree() const {
    // Only the previous neighbour is looked at, so files of one group have to stand together in
    // the list to get a single heading. Without grouping all keys are empty and just the first
    // file is shown.
    return !Prev || Prev->GetGroupKey() != GetGroupKey();
}

std::string TSharedFile::GetDetailCell(int column, int row, int& style) const {
    style = column == 0 ? StyleBold : 0;
    static const char* const labels[] = {"Path", "Size", "Exact size", "Date\\Time", "Uploaded"};
    if (row < 0 || row > 4 || column < 0 || column > 1) return {};
    if (column == 0) return labels[row];
    switch (row) {
    case 0:
        return Directory();
    case 1:
        return FormatSize(FileSize);
    case 2:
        return FormatCount(FileSize) + " bytes";
    case 3:
        return DateTimeText(FileDate);
    default:
        if (UploadedBytes == 0) return "Nothing";
        // The ratio of uploaded bytes to file size: 3000 bytes sent of a 2000-byte file reads "1.5
        // times". An empty file shows 0 instead of dividing by zero.
        return UpToThreeDecimals(FileSize > 0 ? double(UploadedBytes) / FileSize : 0) + " times (" +
               FormatSize(UploadedBytes) + ")";
    }
}

// The button actions hold this file's address, so they may run only while the file exists.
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
        return std::string(FileName());
    case 1:
        // The class is worked out from extension and size at each call, and the cell is empty
        // while DPTFileType is null.
        return DPTFileType ? DPTFileType->ClassifyFile(std::string(Ext()), FileSize)
                           : std::string();
    case 2:
        return FormatSize(FileSize);
    case 3:
        return Directory();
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
    // A file outside a library is treated as ungrouped. Files belong to the same group exactly
    // when this text is equal, so upper-casing puts ".mp3" and ".MP3" together, and a size of
    // 3000000 falls under "1 - 5 MB".
    switch (list ? list->GroupDigit() : 0) {
    case 1:
        return WithoutTrailingSlash(Directory());
    case 2:
        return FileName().empty() ? std::string() : AsciiUpper(FileName().substr(0, 1));
    case 3:
        return ShortDateText(FileDate);
    case 4:
        return SizeClass(FileSize);
    case 5:
        return AsciiUpper(Ext());
    default:
        return {};
    }
}

std::string TSharedFile::GetGroupCaption(int column) const {
    const TSharedFileLst* list = LibraryOf(*this);
    if (!list || (column != 2 && column != 3)) return {};
    // The totals cover the whole group and come from the library by key, so the key must be formed
    // just as the library forms it.
    const TSharedFileLst::GroupTotal total = list->GroupTotals(GetGroupKey());
    return column == 2 ? FormatSize(total.bytes) : std::to_string(total.files) + " Files";
}
