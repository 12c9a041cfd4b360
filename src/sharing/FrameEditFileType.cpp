/*
 * Carries a file type into an edit form and back. ForType and ForNewType fill the fields as text,
 * Accept checks them, and FillType writes them into a type. FillType reports no errors and
 * replaces the old extensions, so Accept must have returned true before it is called. Extensions
 * are edited one a line, with a prefix ending in a colon where they aren't shared.
 */
#include "sharing/FrameEditFileType.h"

#include "core/Format.h"
#include "sharing/FileType.h"
#include "sharing/PathText.h"

#include <charconv>

namespace {
// The colon and the leading "NOT" matter, as FillType looks for these to read the mark back.
const char* const NotShared = "NOT SHARED: ";

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The field as the checks read it: trimmed, with "0" in front, all decimal digits.
bool ReadSize(const std::string& field, int32_t& value) {
    // The added "0" makes an empty field read as 0 and rules out signs: "-5" becomes "0-5", where
    // parsing stops at the minus before the end. A number too large for int32_t fails through the
    // error code.
    const std::string text = "0" + Trimmed(field);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

bool IsBlankLine(const std::string& line) {
    return RemoveBlanks(line).empty();
}

void Report(const std::string& caption, const std::string& title,
            const std::string& explanation = {}) {
    if (UserIO) UserIO->Error(caption, title, explanation);
}
} // namespace

TFrameEditFileType TFrameEditFileType::ForNewType() {
    TFrameEditFileType frame;
    frame.caption = "Add a new file type";
    frame.EdSizeFrom = "0";
    frame.EdSizeUntil = "999";
    frame.cbSizeClass = 2;
    return frame;
}

TFrameEditFileType TFrameEditFileType::ForType(const TFileType& type) {
    TFrameEditFileType frame;
    frame.caption = "Edit file type " + type.Description;
    frame.EdFileType = type.Description;
    frame.EdSizeFrom = std::to_string(type.MinSize);
    frame.EdSizeUntil = std::to_string(type.MaxSize);
    // A unit without an entry in the combo box is shown as bytes.
    frame.cbSizeClass = type.SizeUnit <= 2 ? type.SizeUnit : 0;
    for (const TData* c = type.FirstChild; c; c = c->Next) {
        const auto& extension = *static_cast<const TFileExt*>(c);
        frame.MemoExtentions.push_back((extension.Shared ? "" : NotShared) + extension.Extension);
    }
    return frame;
}

bool TFrameEditFileType::Accept() {
    int32_t minimum = 0, maximum = 0;
    if (!ReadSize(EdSizeFrom, minimum)) {
        focused = "EdSizeFrom";
        Report("Illegal value", "Minimum size must be a numeric value");
        return false;
    }
    if (!ReadSize(EdSizeUntil, maximum)) {
        focused = "EdSizeUntil";
        Report("Illegal value", "Maximum size must be a numeric value");
        return false;
    }
    // Zero leaves that end of the range open, so 5 to 0 passes while 5 to 5 is refused. Both sizes
    // share one unit, so the bare numbers can be compared.
    if (minimum != 0 && maximum != 0 && minimum >= maximum) {
        focused = "EdSizeFrom";
        Report("Illegal value", "Minimum size must be smaller than maximum size");
        return false;
    }
    bool anyExtension = false;
    for (const std::string& line : MemoExtentions)
        anyExtension |= !IsBlankLine(line);
    if (!anyExtension) {
        focused = "MemoExtentions";
        Report("No extentions", "A filetype must have extentions",
               "A filetype without at least one extention is invalid");
        return false;
    }
    // The whole line is searched, prefix included. The dot is refused because extensions are
    // stored without it.
    for (const std::string& line : MemoExtentions)
        if (line.find_first_of("*%?|.") != std::string::npos) {
            focused = "MemoExtentions";
            Report("Illegal value", "Illegal characters in extentions");
            return false;
        }
    return true;
}

void TFrameEditFileType::FillType(TFileType& type) const {
    type.Description = EdFileType;
    type.MinSize = StrToIntOrZero(Trimmed(EdSizeFrom));
    type.MaxSize = StrToIntOrZero(Trimmed(EdSizeUntil));
    // Values outside the three units, such as -1 for no selection, become bytes.
    type.SizeUnit = uint8_t(cbSizeClass >= 0 && cbSizeClass <= 2 ? cbSizeClass : 0);
    // The old extensions must go first, or the form's lines would be added to them.
    type.FreeExtensions();
    for (const std::string& line : MemoExtentions) {
        if (IsBlankLine(line)) continue;
        std::string extension = AsciiUpper(RemoveBlanks(line));
        bool shared = true;
        // All up to the first colon is a mark and is cut off: "not:mp3" is stored as "MP3", not
        // shared. A line without a colon is shared, even if it begins with "NOT".
        const size_t colon = extension.find(':');
        if (colon != std::string::npos) {
            shared = !extension.starts_with("NOT");
            extension.erase(0, colon + 1);
        }
        type.AddExtension(std::move(extension), shared);
    }
}
