/*
 * Translates between frame bodies and their values. The writers fill in only what lies behind the
 * header and return the total length, leaving the header bytes untouched; the readers check the
 * length before touching the body. Writer and reader of an announcement must agree on the offsets,
 * and FixedLength gives both the size in front of the name.
 */
#include "vorp/VorpFrames.h"

#include "vorp/VorpProtocol.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t Header = 4;

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t Get32(std::string_view at) {
    uint32_t value = 0;
    // The cast to uint8_t comes first because char may be signed, and a byte of 0xFF would then
    // set all the higher bits too.
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(at[std::size_t(i)])) << (8 * i);
    return value;
}

TAddressRecord GetAddress(std::string_view at) {
    TAddressRecord address;
    std::memcpy(address.bytes.data(), at.data(), address.bytes.size());
    return address;
}

// A SHA-1 goes into the requests and file identities of downloads: only a whole Base32
// text is taken.
bool IsBase32Sha1(std::string_view text) {
    return text.size() == Vorp::Sha1Room && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7');
           });
}

// The header is included: 4 + 15 = 19 for version 1, 4 + 48 = 52 for version 2 and 4 + 19 = 23
// with a number, where the version plays no part.
uint16_t FixedLength(uint8_t kind, int version) {
    if (kind == Vorp::KindFileWithNumber) return Vorp::WithNumberLength;
    return version >= 2 ? Vorp::AnnouncementLength2 : Vorp::AnnouncementLength1;
}
} // namespace

uint16_t WriteNodeAddressFrame(uint8_t* frame, const TAddressRecord& address) {
    std::memcpy(frame + Header, address.bytes.data(), address.bytes.size());
    return Vorp::NodeAddressLength;
}

uint16_t WriteStatusFrame(uint8_t* frame, uint8_t status) {
    frame[Header] = status;
    std::memset(frame + Header + 1, 0, Vorp::StatusLength - Header - 1);
    return Vorp::StatusLength;
}

uint16_t WriteAnnouncementFrame(uint8_t* frame, uint8_t kind, int version,
                                const VorpAnnouncement& a) {
    // Checked before the first write, so a name that is too long cannot run past the frame; the
    // total then also has to fit the 16-bit result.
    const std::size_t total = FixedLength(kind, version) + a.name.size();
    if (total > Vorp::MaxFrameLength) return 0;
    uint8_t* body = frame + Header;
    std::memcpy(body, a.holder.bytes.data(), a.holder.bytes.size());
    Put32(body + 6, uint32_t(a.size));
    Put32(body + 10, uint32_t(a.index));
    body[14] = a.hops;
    std::size_t nameAt = 15;
    if (kind == Vorp::KindFileWithNumber) {
        Put32(body + 15, a.reserved);
        nameAt = 19;
    } else if (version >= 2) {
        // The field always takes 32 bytes, filled up with zeros, so the name starts at 16 + 32 =
        // 48 however short the text is.
        const std::size_t length = std::min(a.sha1.size(), Vorp::Sha1Room);
        body[15] = uint8_t(length);
        std::memset(body + 16, 0, Vorp::Sha1Room);
        std::memcpy(body + 16, a.sha1.data(), length);
        nameAt = 48;
    }
    std::memcpy(body + nameAt, a.name.data(), a.name.size());
    return uint16_t(total);
}

std::optional<TAddressRecord> ReadNodeAddressFrame(std::string_view frame) {
    if (frame.size() < Vorp::NodeAddressLength) return std::nullopt;
    return GetAddress(frame.substr(Header));
}

std::optional<uint8_t> ReadStatusFrame(std::string_view frame) {
    if (frame.size() < Vorp::StatusLength) return std::nullopt;
    return uint8_t(frame[Header]);
}

std::optional<VorpAnnouncement> ReadAnnouncementFrame(std::string_view frame, uint8_t kind,
                                                      int version) {
    const uint16_t fixed = FixedLength(kind, version);
    if (frame.size() < fixed) return std::nullopt;
    const std::string_view body = frame.substr(Header);
    VorpAnnouncement a;
    a.holder = GetAddress(body);
    a.size = int32_t(Get32(body.substr(6)));
    a.index = int32_t(Get32(body.substr(10)));
    a.hops = uint8_t(body[14]);
    if (kind == Vorp::KindFileWithNumber) {
        a.reserved = Get32(body.substr(15));
    } else if (version >= 2) {
        // The length byte comes from the peer. A value of 200 is cut to 32, which keeps the text
        // inside the fixed part and out of the name.
        const std::size_t length = std::min<std::size_t>(uint8_t(body[15]), Vorp::Sha1Room);
        const std::string_view sha1 = body.substr(16, length);
        // Any other text leaves sha1 empty, and the announcement is still used.
        if (IsBase32Sha1(sha1)) a.sha1 = sha1;
    }
    // Copied into a string of its own, so the result stays valid when the frame buffer is
    // overwritten. The name may be empty.
    a.name = frame.substr(fixed);
    return a;
}
