/*
 * Reads and writes the settings file as one fixed sequence and turns its content into live
 * settings. The reader and the writer mirror each other: key, version pair, product fields,
 * ranges, dangerous extensions, file types, each list led by its count. A change to one side
 * therefore needs the same change on the other. Reading fills a fresh object and touches neither
 * the root nor the list; the caller hands that object to the apply step, which does.
 */
#include "web/RemoteSettingsFile.h"

#include "core/Format.h"
#include "core/Version.h"
#include "web/RemoteSetting.h"

#include <cstdio>

namespace {
// First id of each block. The gaps leave 200 ids for dangerous extensions (101 to 300) and 200 for
// file types with their extensions (301 to 500).
constexpr int32_t DangerousFirstId = 101;
constexpr int32_t FileTypeFirstId = 301;
constexpr int32_t SpoofRangeFirstId = 501;

// Pads to at least two digits: 3 gives "03", while 123 stays "123".
std::string TwoDigits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string Dotted(const std::array<uint8_t, 4>& octets) {
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
           std::to_string(octets[2]) + "." + std::to_string(octets[3]);
}

// A count read from the file; a negative one is damage.
int32_t ReadCount(TextFile& f) {
    const int32_t n = TBaseData::ReadInteger(f);
    // The loops run while the count is above 0, so without this check a negative count would pass
    // for an empty list.
    if (n < 0) throw DataFileError("negative count");
    return n;
}

std::array<uint8_t, 4> ReadOctets(TextFile& f) {
    std::array<uint8_t, 4> octets{};
    for (uint8_t& o : octets)
        o = TBaseData::ReadByte(f);
    return octets;
}

void WriteOctets(TextFile& f, const std::array<uint8_t, 4>& octets) {
    for (uint8_t o : octets)
        TBaseData::WriteByte(f, o);
}
} // namespace

bool RemoteSettingsFile::IsForThisVersion() const {
    // Compared as text without padding: 3 and 3 give "3.3", so VersionText must have just this
    // form.
    return std::to_string(major) + "." + std::to_string(minor) == VersionText;
}

std::string RemoteSettingsFileName(int major, int minor) {
    return "RMS" + TwoDigits(major) + "_" + TwoDigits(minor) + ".VRS";
}

std::unique_ptr<RemoteSettingsFile> ReadRemoteSettingsFile(const std::string& path) {
    auto settings = std::make_unique<RemoteSettingsFile>();
    TextFile f;
    try {
        f.OpenRead(path);
        // The key stands first as a plain string and is set before any other field is read.
        TBaseData::SetKey(TBaseData::ReadPlainString(f));
        settings->major = TBaseData::ReadInteger(f);
        settings->minor = TBaseData::ReadInteger(f);
        // For another version only the pair is filled, yet the result is not null.
        // ApplyRemoteSettings does not test the version, so the caller has to ask IsForThisVersion
        // first.
        if (!settings->IsForThisVersion()) {
            f.Close();
            return settings;
        }
        settings->fields.LoadRemoteFields(f);
        // Each entry takes bytes of the file, so a damaged count runs into its end.
        for (int32_t n = ReadCount(f); n > 0; --n) {
            // Read in a statement of its own: the order in which arguments are evaluated is not
            // fixed, so two reads inside one call could swap the ends of the range.
            const auto first = ReadOctets(f);
            settings->spoofRanges.emplace_back(first, ReadOctets(f));
        }
        for (int32_t n = ReadCount(f); n > 0; --n)
            settings->dangerousExtensions.push_back(TBaseData::ReadString(f));
        for (int32_t n = ReadCount(f); n > 0; --n) {
            RemoteFileType type;
            type.description = TBaseData::ReadString(f);
            type.minimum = TBaseData::ReadInteger(f);
            type.maximum = TBaseData::ReadInteger(f);
            type.unit = TBaseData::ReadByte(f);
            for (int32_t m = ReadCount(f); m > 0; --m)
                type.extensions.push_back(TBaseData::ReadString(f));
            settings->fileTypes.push_back(std::move(type));
        }
        f.Close();
    } catch (const std::exception&) {
        // Whatever failed, the half-filled object is dropped on return and the caller sees only
        // null.
        f.CloseQuietly();
        return nullptr;
    }
    return settings;
}

bool WriteRemoteSettingsFile(const std::string& path, const RemoteSettingsFile& settings) {
    TextFile f;
    try {
        f.OpenWrite(path);
        // Each written file gets a new key, stored where the reader looks for it before all else.
        TBaseData::WritePlainString(f, TBaseData::NewKey());
        TBaseData::WriteInteger(f, settings.major);
        TBaseData::WriteInteger(f, settings.minor);
        settings.fields.SaveRemoteFields(f);
        TBaseData::WriteInteger(f, int32_t(settings.spoofRanges.size()));
        for (const auto& [first, last] : settings.spoofRanges) {
            WriteOctets(f, first);
            WriteOctets(f, last);
        }
        TBaseData::WriteInteger(f, int32_t(settings.dangerousExtensions.size()));
        for (const std::string& extension : settings.dangerousExtensions)
            TBaseData::WriteString(f, extension);
        TBaseData::WriteInteger(f, int32_t(settings.fileTypes.size()));
        for (const RemoteFileType& type : settings.fileTypes) {
            TBaseData::WriteString(f, type.description);
            TBaseData::WriteInteger(f, type.minimum);
            TBaseData::WriteInteger(f, type.maximum);
            TBaseData::WriteByte(f, type.unit);
            TBaseData::WriteInteger(f, int32_t(type.extensions.size()));
            for (const std::string& extension : type.extensions)
                TBaseData::WriteString(f, extension);
        }
        // Closed inside the try, so that an exception from closing also makes the result false.
        f.Close();
    } catch (const std::exception&) {
        f.CloseQuietly();
        return false;
    }
    return true;
}

void ApplyRemoteSettings(const RemoteSettingsFile& settings, TDataVandrel& root,
                         TRemoteSettingLst& list) {
    root.TakeRemoteFields(settings.fields);
    // Emptied first, or the old settings would stay beside the new ones under the same ids.
    list.ClearAll();
    int32_t id = SpoofRangeFirstId;
    for (const auto& [first, last] : settings.spoofRanges)
        list.Append(id++, PadAddress(Dotted(first)) + ";" + PadAddress(Dotted(last)));
    id = DangerousFirstId;
    for (const std::string& extension : settings.dangerousExtensions)
        list.Append(id++, extension);
    id = FileTypeFirstId;
    // A type and its extensions share one run of ids, and the "@" marks where a type begins. A
    // first type "Audio" with limits 0 and 0, unit 2 and the extensions mp3 and ogg gives 301
    // "@Audio;0;0;2", 302 "mp3" and 303 "ogg"; the next type starts at 304.
    for (const RemoteFileType& type : settings.fileTypes) {
        list.Append(id++, "@" + type.description + ";" + std::to_string(type.minimum) + ";" +
                              std::to_string(type.maximum) + ";" + std::to_string(type.unit));
        for (const std::string& extension : type.extensions)
            list.Append(id++, extension);
    }
}
