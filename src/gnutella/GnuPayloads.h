#pragma once
// Payloads of ping (none), pong, query, query hit and push. Builders write what this
// program sends; parsers take raw bytes from peers, never read past them and answer
// nullopt where a payload is too short to carry its fixed fields.
#include "platform/Guid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An IPv4 address as it travels: the first number of the dotted form first.
using GnuIp = std::array<uint8_t, 4>;

constexpr std::size_t GnuPongSize = 14;
constexpr std::size_t GnuHitHeaderSize = 11;
constexpr std::size_t GnuPushSize = 26;
// A received query's text is cut here.
constexpr std::size_t GnuMaxQueryText = 257;
// The name and extension part of one hit result is read at most this far.
constexpr std::size_t GnuMaxResultScan = 2049;
// The minimum-speed field of the queries we send: the flags form with no flag set.
constexpr uint16_t GnuQuerySpeedFlags = 0x0080;
constexpr char GnuExtensionSeparator = 0x1C;

struct GnuPongInfo {
    uint16_t port = 0;
    GnuIp ip{};
    uint32_t fileCount = 0;
    uint32_t kilobytes = 0;

    bool operator==(const GnuPongInfo&) const = default;
};
std::string BuildPongPayload(const GnuPongInfo& pong);
// Bytes after the 14 known ones are ignored.
std::optional<GnuPongInfo> ParsePongPayload(std::string_view payload);

struct GnuQueryInfo {
    uint16_t minSpeed = 0;
    // Up to the first NUL (or the end), at most GnuMaxQueryText bytes.
    std::string_view text;
    // After the text's NUL up to the next NUL (or the end): extensions separated by 0x1C.
    std::string_view extensions;
};
// Minimum speed GnuQuerySpeedFlags, the text, a NUL: text size + 3 bytes.
std::string BuildQueryPayload(std::string_view text);
// Nullopt below the 2 bytes of the speed field.
std::optional<GnuQueryInfo> ParseQueryPayload(std::string_view payload);

struct GnuHitFile {
    uint32_t fileIndex = 0;
    uint32_t fileSize = 0;
    std::string_view name;
    // Between the result's two NULs; empty for most.
    std::string_view extension = {};
};
// Each result is written as name, NUL, extension block, NUL; at most 255 results, then the
// trailer (may be empty), then the servent id.
std::string BuildQueryHitPayload(uint16_t port, const GnuIp& ip, uint32_t speed,
                                 std::span<const GnuHitFile> files, const TGuid& serventId,
                                 std::string_view trailer = {});

// The standard block between a hit's results and its servent id: the vendor code, the
// open-data length 2 and two flag bytes. The first byte holds the push flag and marks which
// of the second byte's flags are meant; the second marks the push flag as meant and holds
// the busy, uploaded and measured-speed flags.
struct GnuHitTrailer {
    std::string_view vendorCode; // 4 characters
    bool push = false;           // we cannot take connections
    bool busy = false;           // every upload slot is taken
    bool uploaded = false;       // some upload has been sent completely
    bool measuredSpeed = false;  // the speed field is measured, not set
};
constexpr uint8_t GnuFlagPush = 0x01;
constexpr uint8_t GnuFlagBusy = 0x04;
constexpr uint8_t GnuFlagUploaded = 0x08;
constexpr uint8_t GnuFlagSpeed = 0x10;
std::string BuildHitTrailer(const GnuHitTrailer& trailer);

struct GnuHitResult {
    uint32_t fileIndex = 0;
    uint32_t fileSize = 0;
    // Up to the first NUL or 0x1C.
    std::string_view name;
    // The first extension: after the name's end up to the next NUL or 0x1C.
    std::string_view extension;
    // False when the payload or the scan bound ended the result before its second NUL.
    bool terminated = false;
};
struct GnuQueryHitInfo {
    uint8_t resultCount = 0;
    uint16_t port = 0;
    GnuIp ip{};
    uint32_t speed = 0;
    // In payload order; a result cut off in its index or size is left out. The views
    // point into the parsed payload.
    std::vector<GnuHitResult> results;
    // Every announced result was read up to its second NUL.
    bool complete = false;
    // The last 16 bytes, when the payload is long enough to hold them after its header.
    std::optional<TGuid> serventId;
};
// Nullopt below the 11-byte header of a hit.
std::optional<GnuQueryHitInfo> ParseQueryHitPayload(std::string_view payload);

// The 32 Base32 characters of an extension block that is exactly "urn:sha1:" and 32
// characters; nullopt otherwise.
std::optional<std::string_view> Sha1FromExtension(std::string_view extension);

inline constexpr std::string_view Sha1Urn = "urn:sha1:";
constexpr std::size_t Sha1TextSize = 32;
// The 32 Base32 characters, upper-cased, of text that is "urn:sha1:" (any case) and 32
// Base32 characters (any case); empty for anything else.
std::string Sha1FromUrn(std::string_view text);
// The SHA-1 that a query asks for: its text as a whole, or else the first of its
// extensions that is one; empty for a query by keywords.
std::string Sha1OfQuery(const GnuQueryInfo& query);

struct GnuPushInfo {
    TGuid serventId{};
    uint32_t fileIndex = 0;
    GnuIp ip{};
    uint16_t port = 0;

    bool operator==(const GnuPushInfo&) const = default;
};
std::string BuildPushPayload(const GnuPushInfo& push);
std::optional<GnuPushInfo> ParsePushPayload(std::string_view payload);
