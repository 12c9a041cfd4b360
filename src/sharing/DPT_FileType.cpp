/*
 * Works on the shared list Branches.fileTypes and keeps no types of its own. The default list
 * comes in two stages: one pass over the remote settings creates the types with their extensions
 * and an empty "Dangerous", and LoadDangerousExtensions fills that one from another range of
 * settings. Lookups go by DisplayIndex or by matching an extension against the text of a type's
 * extension list. Searches are tied to types by the same number, so operations that drop or
 * renumber types call the FileTypeSearches hooks along with changing the list. "Dangerous" has a
 * fixed index that takes no part in the renumbering.
 */
#include "sharing/DPT_FileType.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/UserIO.h"
#include "sharing/FileTypeHooks.h"
#include "sharing/FileTypeLst.h"
#include "sharing/FrameEditFileType.h"
#include "sharing/PathText.h"
#include "web/DataVandrel.h"
#include "web/RemoteSetting.h"

#include <climits>

tDPTFileType* DPTFileType = nullptr;

namespace {
const TRemoteSetting& AsSetting(const TData* node) {
    return *static_cast<const TRemoteSetting*>(node);
}

// The number between two ';' of a type setting; text that is no number reads as 0.
int32_t NextNumber(std::string_view& rest, size_t limit = std::string_view::npos) {
    // Cuts the field off the front of rest, so successive calls read successive fields. After the
    // last field rest is empty and further calls give 0.
    const size_t semicolon = rest.find(';');
    std::string_view field = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    return StrToIntOrZero(field.substr(0, limit));
}

// Bounds in bytes, multiplied in signed 32-bit arithmetic as the stored numbers are.
int32_t InBytes(int32_t value, uint8_t unit) {
    // Unit 1 counts in 1024 bytes and unit 2 in 1048576, so 5 with unit 2 gives 5242880. The
    // product is unsigned because signed overflow would be undefined.
    const uint32_t factor = unit == 1 ? 1024u : unit == 2 ? 1048576u : 1u;
    return int32_t(uint32_t(value) * factor);
}

void SetBlockDangerous(bool on) {
    if (Branches.root) Branches.root->BlockDangerous = on;
}
} // namespace

tDPTFileType::tDPTFileType() {
    DPTFileType = this;
    if (Branches.fileTypes && Branches.fileTypes->ChildCount == 0) BuildFileTypes();
}

tDPTFileType::~tDPTFileType() {
    // A driver created later may have taken the pointer over; it stays then.
    if (DPTFileType == this) DPTFileType = nullptr;
}

// The order of the settings carries the structure: a value with '@' opens a type, and the values
// after it are its extensions until the next '@'. "@Video;1;10;2" gives a type "Video" from 1 to
// 10 in unit 2. An extension before the first '@' has no type to go to and is skipped.
void tDPTFileType::BuildFromRemoteSettings() {
    TFileTypeLst* list = Branches.fileTypes;
    if (!list) return;
    int32_t counter = 0;
    TFileType* current = nullptr;
    if (Branches.remoteSettings)
        for (const TData* n = Branches.remoteSettings->FirstChild; n; n = n->Next) {
            const TRemoteSetting& setting = AsSetting(n);
            if (setting.SettingId < 300 || setting.SettingId > 499) continue;
            const std::string& value = setting.SettingValue;
            if (value.starts_with('@')) {
                std::string_view rest = std::string_view(value).substr(1);
                const size_t semicolon = rest.find(';');
                std::string description(rest.substr(0, semicolon));
                rest = semicolon == std::string_view::npos ? std::string_view()
                                                           : rest.substr(semicolon + 1);
                const int32_t minimum = NextNumber(rest);
                const int32_t maximum = NextNumber(rest);
                const int32_t unit = StrToIntOrZero(rest.substr(0, 200));
                // Numbers start at 1, because 0 stands for "All" in the lookups. A unit outside 0
                // to 2 falls back to 0, plain bytes.
                current = list->AddType(++counter, std::move(description), minimum, maximum,
                                        uint8_t(unit >= 0 && unit <= 2 ? unit : 0));
            } else if (current) {
                current->AddExtension(value, true);
            }
        }
    // Added without extensions; until LoadDangerousExtensions has run, it matches no file.
    list->AddType(TFileType::DangerousIndex, "Dangerous", 0, 0, 0);
}

void tDPTFileType::BuildFileTypes() {
    BuildFromRemoteSettings();
    SetBlockDangerous(false);
}

void tDPTFileType::LoadDangerousExtensions() {
    TFileType* dangerous = FindDangerousType();
    if (!dangerous) return;
    // Emptied first, so that a repeated call replaces the extensions instead of adding them twice.
    // Without remote settings the type stays empty.
    dangerous->FreeExtensions();
    if (Branches.remoteSettings)
        for (const TData* n = Branches.remoteSettings->FirstChild; n; n = n->Next) {
            const TRemoteSetting& setting = AsSetting(n);
            if (setting.SettingId >= 100 && setting.SettingId <= 299)
                dangerous->AddExtension(setting.SettingValue, false);
        }
}

TFileType* tDPTFileType::FindDangerousType() const {
    if (!Branches.fileTypes) return nullptr;
    // The type is recognised by its description, not by its index. The search runs backwards
    // because the default list adds it last.
    for (TData* c = Branches.fileTypes->LastChild; c; c = c->Prev)
        if (static_cast<TFileType*>(c)->Description == "Dangerous")
            return static_cast<TFileType*>(c);
    return nullptr;
}

TFileType* tDPTFileType::FindTypeByIndex(int32_t displayIndex) const {
    return Branches.fileTypes ? Branches.fileTypes->FindTypeByIndex(displayIndex) : nullptr;
}

std::string tDPTFileType::GetTypeExtensions(int32_t displayIndex) const {
    const TFileType* type = FindTypeByIndex(displayIndex);
    return type ? type->ExtensionList() : std::string();
}

std::string tDPTFileType::GetTypeName(int32_t displayIndex) const {
    if (displayIndex == 0) return "All";
    const TFileType* type = FindTypeByIndex(displayIndex);
    return type ? type->Description : std::string();
}

std::string tDPTFileType::ClassifyFile(const std::string& extension, int32_t size) const {
    std::string_view bare = extension;
    if (bare.starts_with('.')) bare.remove_prefix(1);
    // A name without extension belongs to no type; its key ";" would match every list.
    if (bare.empty() || !Branches.fileTypes) return {};
    // At most eight characters of the extension count: "abcdefghij" is looked up as "abcdefgh;".
    // The closing ';' keeps "mp" from matching "mp3".
    const std::string key = AsciiLower(bare.substr(0, 8)) + ";";
    const TFileType* taken = nullptr;
    int32_t takenMinimum = 0;
    for (const TData* c = Branches.fileTypes->FirstChild; c; c = c->Next) {
        const TFileType& type = *static_cast<const TFileType*>(c);
        const int32_t minimum = InBytes(type.MinSize, type.SizeUnit);
        int32_t maximum = InBytes(type.MaxSize, type.SizeUnit);
        // A maximum of 0 sets no upper bound.
        if (maximum == 0) maximum = INT32_MAX;
        const bool unbounded = type.MinSize == 0 && type.MaxSize == 0;
        if (AsciiLower(type.ExtensionList() + ";").find(key) == std::string::npos) continue;
        if (!unbounded && (size < minimum || size > maximum)) continue;
        // Among the types that fit, the highest minimum wins, and of equal minimums the earlier
        // type. With minimums of 1 MB and 50 MB and no maximum, a 60 MB file goes to the second
        // type. A type without bounds replaces whatever was taken before it, but its minimum of 0
        // lets a later type with a higher minimum replace it in turn.
        if (!taken || minimum > takenMinimum || unbounded) {
            taken = &type;
            takenMinimum = minimum;
        }
    }
    return taken ? taken->Description : std::string();
}

bool tDPTFileType::MatchesType(int32_t displayIndex, const std::string& fileName) const {
    if (displayIndex == 0) return true;
    const std::string extension = ExtensionPart(fileName);
    // The extension comes with its dot, so fewer than two characters means that there is nothing
    // to compare.
    if (extension.size() < 2) return false;
    // Unlike ClassifyFile, this compares the whole extension and leaves the file size out.
    const std::string key = AsciiLower(std::string_view(extension).substr(1)) + ";";
    return (AsciiLower(GetTypeExtensions(displayIndex)) + ";").find(key) != std::string::npos;
}

std::string tDPTFileType::DangerousExtensionKeys() const {
    std::string keys;
    if (const TFileType* dangerous = FindDangerousType())
        for (const TData* c = dangerous->FirstChild; c; c = c->Next)
            keys += AsciiLower(static_cast<const TFileExt*>(c)->Extension) + ";";
    return keys;
}

void tDPTFileType::SwapDisplayIndexes(int32_t a, int32_t b) {
    // Both types are looked up before either number changes. Otherwise two types would hold b for
    // a moment, and the second lookup could return the first type again. If one number is unknown,
    // the other type is still renumbered.
    TFileType* first = FindTypeByIndex(a);
    TFileType* second = FindTypeByIndex(b);
    if (first) first->DisplayIndex = b;
    if (second) second->DisplayIndex = a;
}

void tDPTFileType::AddFileTypeDialog() {
    TFileTypeLst* list = Branches.fileTypes;
    if (!list || !UserIO) return;
    TFrameEditFileType frame = TFrameEditFileType::ForNewType();
    if (!UserIO->Dialog(frame)) return;
    auto* type = new TFileType;
    frame.FillType(*type);
    // The number is set before the type joins the list, so that it is not listed without one.
    type->DisplayIndex = list->HighestDisplayIndex() + 1;
    list->AddChild(type);
}

void tDPTFileType::RestoreDefaultFileTypes() {
    if (!UserIO ||
        !UserIO->Question("Restore default file types",
                          "Restore default file types\rand remove all searches",
                          "The list of file types will be replaced by the default list.\rYour "
                          "list of file types will be accurate again.\r\rBe aware that ALL "
                          "YOUR SEARCHES will be removed due to this\raction. You have to add "
                          "them again yourself."))
        return;
    // The searches go before the types they refer to: the rebuild numbers the types from 1 again,
    // and an old number could then mean another type.
    if (FileTypeSearches.DropAllSearches) FileTypeSearches.DropAllSearches();
    if (Branches.fileTypes) Branches.fileTypes->FreeTypes();
    BuildFromRemoteSettings();
    SetBlockDangerous(true);
    // The rebuild has left "Dangerous" empty, so its extensions must be loaded again before
    // blocking has something to go by.
    LoadDangerousExtensions();
    if (Branches.fileTypes) Branches.fileTypes->Changed();
}

void tDPTFileType::FileTypeSettingsDialog() {
    if (!UserIO || !Branches.root) return;
    TFrameSettingsFileTypeLst frame;
    // The dialog works on a copy of the setting; leaving it without confirming changes nothing.
    frame.cbAutoBlock = Branches.root->BlockDangerous;
    if (!UserIO->Dialog(frame)) return;
    Branches.root->BlockDangerous = frame.cbAutoBlock;
    if (Branches.fileTypes) Branches.fileTypes->Changed();
}

void tDPTFileType::EditFileTypeDialog(TFileType& type) {
    if (!UserIO) return;
    // The frame holds the edits, and the type is written only after the dialog is confirmed.
    TFrameEditFileType frame = TFrameEditFileType::ForType(type);
    if (!UserIO->Dialog(frame)) return;
    frame.FillType(type);
    type.Changed();
}

void tDPTFileType::RemoveFileType(TFileType& type) {
    TFileTypeLst* list = Branches.fileTypes;
    // "Dangerous" is refused both by identity and by its index, and so is a type that is not a
    // direct child of this list.
    if (!list || type.Parent != list || &type == FindDangerousType() ||
        type.DisplayIndex == TFileType::DangerousIndex)
        return;
    if (!UserIO ||
        !UserIO->Question("Remove filetype?", "Remove filetype " + type.Description + "?",
                          "Removing a filetype means that all searches using that filetype\ralso "
                          "will be removed and that you cannot put new searches with\rthis "
                          "filetype."))
        return;
    const int32_t number = type.DisplayIndex;
    // Dropped while the number still means this type; after the renumbering below it belongs to
    // the next one.
    if (FileTypeSearches.DropSearchesOfType) FileTypeSearches.DropSearchesOfType(number);
    // Out of the list at once, so that no lookup finds its number until it is destroyed.
    list->RemoveChild(&type);
    // Closes the gap so that the numbers stay consecutive: after type 3 is removed, 4 and 5 become
    // 3 and 4. "Dangerous" keeps its fixed index.
    for (TData* c = list->FirstChild; c; c = c->Next) {
        auto* other = static_cast<TFileType*>(c);
        if (other->DisplayIndex > number && other->DisplayIndex != TFileType::DangerousIndex) {
            --other->DisplayIndex;
            other->Changed();
        }
    }
    // With a Background the type is destroyed later, without one at once. Callers must treat the
    // reference as dead in both cases.
    if (Background)
        Background->DisposeLater(&type);
    else
        delete &type;
}

void tDPTFileType::MoveBy(TFileType& type, int32_t step) {
    const int32_t from = type.DisplayIndex;
    const int32_t to = from + step;
    if (from == TFileType::DangerousIndex || to == TFileType::DangerousIndex) return;
    // At either end of the numbering no type has the neighbouring number, and nothing moves.
    TFileType* other = FindTypeByIndex(to);
    if (!other) return;
    SwapDisplayIndexes(from, to);
    // The searches swap with the types; otherwise a search for type 2 would look for what used to
    // be type 3 after the move.
    if (FileTypeSearches.SwapTypeNumbers) FileTypeSearches.SwapTypeNumbers(from, to);
    type.Changed();
    other->Changed();
}

void tDPTFileType::MoveUp(TFileType& type) {
    MoveBy(type, -1);
}

void tDPTFileType::MoveDown(TFileType& type) {
    MoveBy(type, +1);
}
