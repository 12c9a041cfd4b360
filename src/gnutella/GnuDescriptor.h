#pragma once
// The 23-byte Gnutella descriptor header and the framer that cuts a connected peer's
// byte stream into whole descriptors. Integers on the wire are little-endian unless a
// payload says otherwise (IPv4 addresses travel in network order).
#include "platform/Guid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr std::size_t GnuHeaderSize = 23;
constexpr std::size_t GnuTypeOffset = 16;
constexpr std::size_t GnuTtlOffset = 17;
constexpr std::size_t GnuHopsOffset = 18;
constexpr std::size_t GnuLengthOffset = 19;
// A payload above this length makes the stream Bad.
constexpr uint32_t GnuMaxPayload = 65536;

// Payload types.
constexpr uint8_t GnuPing = 0x00;
constexpr uint8_t GnuPong = 0x01;
constexpr uint8_t GnuRouteTable = 0x30;
constexpr uint8_t GnuPush = 0x40;
constexpr uint8_t GnuQuery = 0x80;
constexpr uint8_t GnuQueryHit = 0x81;

struct GnuHeader {
    TGuid id{};
    uint8_t payloadType = 0;
    uint8_t ttl = 0;
    uint8_t hops = 0;
    uint32_t payloadLength = 0;

    bool operator==(const GnuHeader&) const = default;
};

// Nullopt when fewer than 23 bytes are given; bytes after the header are not looked at.
std::optional<GnuHeader> ParseGnuHeader(std::string_view bytes);
void AppendGnuHeader(std::string& out, const GnuHeader& header);
// Header and payload; the header's length field is the payload's size.
std::string BuildDescriptor(const TGuid& id, uint8_t payloadType, uint8_t ttl, uint8_t hops,
                            std::string_view payload);

inline uint16_t ReadLe16(const char* p) {
    return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}
inline uint32_t ReadLe32(const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}
inline void WriteLe16(char* p, uint16_t value) {
    p[0] = char(value & 0xff);
    p[1] = char(value >> 8);
}
inline void WriteLe32(char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = char((value >> (8 * i)) & 0xff);
}
inline void AppendLe16(std::string& out, uint16_t value) {
    out.push_back(char(value & 0xff));
    out.push_back(char(value >> 8));
}
inline void AppendLe32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(char((value >> shift) & 0xff));
}

// Fed with the received bytes of a connected peer, hands out whole descriptors (header
// and payload). Feed and drain in turns: the buffer then never holds more than one
// unfinished descriptor plus the last chunk fed.
class GnuDescriptorFramer {
public:
    // Appends in bulk; ignored once the stream is Bad.
    void Feed(std::string_view bytes);
    // The oldest complete descriptor, valid until the next Feed, Next or Clear. Nullopt
    // when more bytes are needed or the stream is Bad.
    std::optional<std::string_view> Next();
    // A header announced a payload above GnuMaxPayload; nothing more comes out.
    bool Bad() const { return bad_; }
    // Bytes received and not yet handed out.
    std::size_t Buffered() const { return buffer_.size() - start_; }
    void Clear();

private:
    std::string buffer_;
    std::size_t start_ = 0;
    bool bad_ = false;
};
