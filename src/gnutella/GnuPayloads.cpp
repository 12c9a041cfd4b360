/*
 * Converts pong, query, query hit and push payloads between structs and wire bytes, and extracts
 * SHA-1 hashes from their extensions. Each parser checks the minimum size before it reads at fixed
 * offsets. The texts returned by the query and hit parsers are views, so the payload must outlive
 * them, while pongs and pushes are copied out. Sha1OfQuery takes a parsed query and tries its
 * text, then its extensions, through Sha1FromUrn.
 */
#include "gnutella/GnuPayloads.h"

#include "gnutella/GnuDescriptor.h"

#include <algorithm>

namespace {
void AppendIp(std::string& out, const GnuIp& ip) {
    out.append(reinterpret_cast<const char*>(ip.data()), ip.size());
}

GnuIp ReadIp(const char* p) {
    return {uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3])};
}

TGuid ReadGuid(const char* p) {
    TGuid guid;
    std::copy_n(reinterpret_cast<const uint8_t*>(p), guid.size(), guid.begin());
    return guid;
}

void AppendGuid(std::string& out, const TGuid& guid) {
    out.append(reinterpret_cast<const char*>(guid.data()), guid.size());
}

// First position in [from, limit) holding a NUL, else limit.
std::size_t FindNul(std::string_view s, std::size_t from, std::size_t limit) {
    // limit must not exceed the size of s. Getting limit back means nothing was found, which is
    // what callers test for.
    for (std::size_t i = from; i < limit; ++i)
        if (s[i] == '\0') return i;
    return limit;
}

// The same for a NUL or an extension separator.
std::size_t FindNulOrSeparator(std::string_view s, std::size_t from, std::size_t limit) {
    for (std::size_t i = from; i < limit; ++i)
        if (s[i] == '\0' || s[i] == GnuExtensionSeparator) return i;
    return limit;
}
} // namespace

std::string BuildPongPayload(const GnuPongInfo& pong) {
    std::string out;
    out.reserve(GnuPongSize);
    AppendLe16(out, pong.port);
    AppendIp(out, pong.ip);
    AppendLe32(out, pong.fileCount);
    AppendLe32(out, pong.kilobytes);
    return out;
}

std::optional<GnuPongInfo> ParsePongPayload(std::string_view payload) {
    if (payload.size() < GnuPongSize) return std::nullopt;
    const char* p = payload.data();
    return GnuPongInfo{ReadLe16(p), ReadIp(p + 2), ReadLe32(p + 6), ReadLe32(p + 10)};
}

std::string BuildQueryPayload(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 3);
    AppendLe16(out, GnuQuerySpeedFlags);
    out.append(text);
    out.push_back('\0');
    return out;
}

std::optional<GnuQueryInfo> ParseQueryPayload(std::string_view payload) {
    if (payload.size() < 2) return std::nullopt;
    std::string_view text = payload.substr(2);
    const std::size_t nul = text.find('\0');
    std::string_view extensions;
    if (nul != std::string_view::npos) {
        extensions = text.substr(nul + 1);
        // With no second NUL, find gives npos and substr keeps the whole rest.
        extensions = extensions.substr(0, extensions.find('\0'));
    }
    // Comes after the extensions are taken, since it shortens the view they are cut from. nul may
    // be npos, the largest size_t, so min also handles a text without a NUL.
    text = text.substr(0, std::min(nul, GnuMaxQueryText));
    return GnuQueryInfo{ReadLe16(payload.data()), text, extensions};
}

std::string BuildQueryHitPayload(uint16_t port, const GnuIp& ip, uint32_t speed,
                                 std::span<const GnuHitFile> files, const TGuid& serventId,
                                 std::string_view trailer) {
    // The count travels in one byte: 300 files would otherwise be announced as 44.
    const std::size_t count = std::min<std::size_t>(files.size(), 255);
    std::string out;
    out.push_back(char(count));
    AppendLe16(out, port);
    AppendIp(out, ip);
    AppendLe32(out, speed);
    for (std::size_t i = 0; i < count; ++i) {
        AppendLe32(out, files[i].fileIndex);
        AppendLe32(out, files[i].fileSize);
        out.append(files[i].name);
        out.push_back('\0');
        out.append(files[i].extension);
        out.push_back('\0');
    }
    out.append(trailer);
    // The ID goes last because ParseQueryHitPayload takes it from the end, whatever the trailer's
    // length.
    AppendGuid(out, serventId);
    return out;
}

std::string BuildHitTrailer(const GnuHitTrailer& trailer) {
    // Cut or padded with spaces to exactly 4 characters, so that the length and flag bytes keep
    // their places.
    std::string out(trailer.vendorCode.substr(0, 4));
    out.resize(4, ' ');
    out.push_back(char(2));
    // With push and busy set and the others clear, the two flag bytes are 0x1D and 0x05.
    out.push_back(
        char((trailer.push ? GnuFlagPush : 0) | GnuFlagBusy | GnuFlagUploaded | GnuFlagSpeed));
    out.push_back(char(GnuFlagPush | (trailer.busy ? GnuFlagBusy : 0) |
                       (trailer.uploaded ? GnuFlagUploaded : 0) |
                       (trailer.measuredSpeed ? GnuFlagSpeed : 0)));
    return out;
}

std::optional<GnuQueryHitInfo> ParseQueryHitPayload(std::string_view payload) {
    if (payload.size() < GnuHitHeaderSize) return std::nullopt;
    const char* p = payload.data();
    GnuQueryHitInfo hit;
    hit.resultCount = uint8_t(p[0]);
    hit.port = ReadLe16(p + 1);
    hit.ip = ReadIp(p + 3);
    hit.speed = ReadLe32(p + 7);
    // A payload of 11 to 26 bytes is still parsed but leaves the ID unset.
    if (payload.size() >= GnuHitHeaderSize + 16) hit.serventId = ReadGuid(p + payload.size() - 16);

    bool allTerminated = true;
    std::size_t pos = GnuHitHeaderSize;
    hit.results.reserve(hit.resultCount);
    for (int i = 0; i < hit.resultCount; ++i) {
        // pos never passes the payload's end, so the subtraction can't wrap. Stopping here leaves
        // fewer results than announced, which makes complete false.
        if (payload.size() - pos < 8) break;
        GnuHitResult result;
        result.fileIndex = ReadLe32(p + pos);
        result.fileSize = ReadLe32(p + pos + 4);
        pos += 8;
        // One bound covers the name and the extension block together, counted from the start of
        // the name.
        const std::size_t limit = std::min(payload.size(), pos + GnuMaxResultScan);
        const std::size_t nameEnd = FindNulOrSeparator(payload, pos, limit);
        result.name = payload.substr(pos, nameEnd - pos);
        if (nameEnd < limit) {
            const std::size_t extEnd = FindNulOrSeparator(payload, nameEnd + 1, limit);
            result.extension = payload.substr(nameEnd + 1, extEnd - nameEnd - 1);
        }
        // The result ends after its second NUL; further extensions are skipped.
        const std::size_t firstNul = FindNul(payload, pos, limit);
        // The NULs are searched from the name's start, as 0x1C may have ended the name or
        // extension earlier. After a name and its NUL, the block "x", 0x1C, "y", NUL gives
        // extension "x", and the next result begins behind that last NUL.
        const std::size_t secondNul =
            firstNul < limit ? FindNul(payload, firstNul + 1, limit) : limit;
        result.terminated = secondNul < limit;
        // An unterminated result ends at the scan bound, and reading goes on from there if the
        // payload is longer.
        pos = result.terminated ? secondNul + 1 : limit;
        allTerminated = allTerminated && result.terminated;
        hit.results.push_back(result);
    }
    // A hit that announces no results counts as complete.
    hit.complete = allTerminated && hit.results.size() == hit.resultCount;
    return hit;
}

std::optional<std::string_view> Sha1FromExtension(std::string_view extension) {
    constexpr std::string_view prefix = "urn:sha1:";
    // Unlike Sha1FromUrn, this compares the prefix by exact case and returns the hash as received;
    // HarvestQueryHit upper-cases it.
    if (extension.size() != prefix.size() + 32 || !extension.starts_with(prefix))
        return std::nullopt;
    return extension.substr(prefix.size());
}

std::string BuildPushPayload(const GnuPushInfo& push) {
    std::string out;
    out.reserve(GnuPushSize);
    AppendGuid(out, push.serventId);
    AppendLe32(out, push.fileIndex);
    AppendIp(out, push.ip);
    AppendLe16(out, push.port);
    return out;
}

std::optional<GnuPushInfo> ParsePushPayload(std::string_view payload) {
    if (payload.size() < GnuPushSize) return std::nullopt;
    const char* p = payload.data();
    // The offsets follow the order in BuildPushPayload: 16 bytes of ID, 4 of index, 4 of address,
    // 2 of port.
    return GnuPushInfo{ReadGuid(p), ReadLe32(p + 16), ReadIp(p + 20), ReadLe16(p + 24)};
}

namespace {
char UpperCase(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool IsBase32(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7');
}
} // namespace

std::string Sha1FromUrn(std::string_view text) {
    // The exact length is checked first, so the loop below can index text without a bound of its
    // own.
    if (text.size() != Sha1Urn.size() + Sha1TextSize) return {};
    for (std::size_t i = 0; i < Sha1Urn.size(); ++i)
        if (UpperCase(text[i]) != UpperCase(Sha1Urn[i])) return {};
    std::string hash;
    hash.reserve(Sha1TextSize);
    for (char c : text.substr(Sha1Urn.size())) {
        c = UpperCase(c);
        // One character outside the alphabet, such as 0, 1, 8 or 9, rejects the whole hash.
        if (!IsBase32(c)) return {};
        hash += c;
    }
    return hash;
}

std::string Sha1OfQuery(const GnuQueryInfo& query) {
    if (std::string hash = Sha1FromUrn(query.text); !hash.empty()) return hash;
    std::string_view rest = query.extensions;
    while (!rest.empty()) {
        const std::size_t end = rest.find(GnuExtensionSeparator);
        if (std::string hash = Sha1FromUrn(rest.substr(0, end)); !hash.empty()) return hash;
        // Needed before the next line: npos + 1 wraps to 0, so nothing would be removed and the
        // loop would never end.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return {};
}
