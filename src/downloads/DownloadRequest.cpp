/*
 * Builds the GET request for a source. BuildRequest takes one row of the Variants table and turns
 * its flags into the HTTP version, address lines, agent, connection wish and range form.
 * LongestRequest runs the same builder over the whole table, so its result holds for whichever
 * form is picked.
 */
#include "downloads/DownloadRequest.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/Version.h"
#include "web/DataVandrel.h"

#include <algorithm>

namespace {
enum class Agent : uint8_t { Own, Source, Fixed };

struct Variant {
    bool http11;
    bool hostHeader; // "Host: " in place of "Node: "
    bool paddedAddress;
    Agent agent;
    bool keepAlive;
    bool closedRange; // the range ends at the last byte of the file
};

// The row index is the variant number, and values are matched to the fields of Variant by
// position. Too few rows would still compile and leave zero-filled forms at the end.
constexpr Variant Variants[RequestVariantCount] = {
    {false, false, true, Agent::Own, false, false},
    {false, false, true, Agent::Own, false, true},
    {false, false, true, Agent::Own, true, false},
    {true, false, true, Agent::Own, true, true},
    {false, false, false, Agent::Source, false, false},
    {true, false, false, Agent::Source, false, false},
    {true, false, false, Agent::Source, true, true},
    {true, true, false, Agent::Source, true, true},
    {true, true, false, Agent::Fixed, true, true},
    {true, true, true, Agent::Own, false, false},
};

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}
} // namespace

std::string PercentEncode(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char ch : text) {
        // Without the cast a byte from 128 up could be negative and index outside Hex. Byte 0xE9
        // gives 14 and 9, hence "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += Hex[c >> 4];
            encoded += Hex[c & 15];
        }
    }
    return encoded;
}

std::string OwnUserAgent() {
    // Without a root the agent ends in ".0".
    const int32_t status = Branches.root ? Branches.root->NetworkStatus : 0;
    return ProgramName + " " + VersionText + "." + std::to_string(status);
}

// HTTP/1.1 demands a Host line; the forms that name the node in a "Node: " line get one
// as well.
std::string BuildRequest(int variant, const RequestFields& fields) {
    // A number out of range falls back to the nearest form: -1 uses row 0, 12 uses row 9.
    const Variant& v = Variants[std::clamp(variant, 0, RequestVariantCount - 1)];
    const std::string dotted = UnpadAddress(fields.address);
    const std::string port = std::to_string(fields.port);
    std::string request = "GET /get/" + std::to_string(fields.fileIndex) + "/" +
                          PercentEncode(fields.nodeFileName) +
                          (v.http11 ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n");
    request += (v.hostHeader ? "Host: " : "Node: ") + (v.paddedAddress ? fields.address : dotted) +
               ":" + port + "\r\n";
    // This extra line has the unpadded address even when the "Node: " line is padded.
    if (v.http11 && !v.hostHeader) request += "Host: " + dotted + ":" + port + "\r\n";
    switch (v.agent) {
    case Agent::Own:
        request += "User-Agent: " + fields.ownAgent + "\r\n";
        break;
    case Agent::Source:
        request += "User-Agent: " + fields.sourceAgent + "\r\n";
        break;
    case Agent::Fixed:
        request += "User-Agent: Gnucleus 1.8.4.0\r\n";
        break;
    }
    request += v.keepAlive ? "Connection: Keep-Alive\r\n" : "Connection: Close\r\n";
    request += "Range: bytes=" + std::to_string(fields.rangeStart) + "-";
    // Offsets count from 0: start 500 in a file of 1000 bytes gives "500-999", or "500-" when
    // open. Neither form names the end of a block, as the fields carry none.
    if (v.closedRange) request += std::to_string(fields.fileSize - 1);
    request += "\r\n\r\n";
    return request;
}

size_t LongestRequest(const RequestFields& fields) {
    size_t longest = 0;
    for (int variant = 0; variant < RequestVariantCount; ++variant)
        longest = std::max(longest, BuildRequest(variant, fields).size());
    return longest;
}
