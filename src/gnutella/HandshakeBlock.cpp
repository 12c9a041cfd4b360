/*
 * Reads and writes the text blocks of the Gnutella handshake. ScanHandshake tells whether the
 * received bytes hold a whole block and how long it is; HandshakeBlock::Parse then splits that
 * block into its first line and a list of headers in received order. The functions after it each
 * interpret one kind of header, ignoring case in names, and the two builders at the end write our
 * own blocks.
 */
#include "gnutella/HandshakeBlock.h"

#include <algorithm>
#include <charconv>

namespace {
char FoldCase(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldCase(x) == FoldCase(y);
           });
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Digits only, no sign, no spaces; false when it does not fit below the limit.
bool ParseNumber(std::string_view s, unsigned limit, unsigned& value) {
    // Five digits at most, so the value always fits in an unsigned and the limit alone decides:
    // 65535 passes as a port, 65536 does not.
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    const auto end = s.data() + s.size();
    return std::from_chars(s.data(), end, value).ptr == end && value <= limit;
}

std::optional<TryAddress> ParseTryEntry(std::string_view entry) {
    const std::size_t colon = entry.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    unsigned port = 0;
    if (!ParseNumber(entry.substr(colon + 1), 65535, port) || port == 0) return std::nullopt;
    std::string_view host = entry.substr(0, colon);
    TryAddress result;
    result.port = uint16_t(port);
    for (int part = 0; part < 4; ++part) {
        // The fourth part takes all that is left, so for 1.2.3.4.5 it is "4.5", which fails as a
        // number. Fewer than three dots end in the npos case.
        const std::size_t dot = part < 3 ? host.find('.') : host.size();
        if (dot == std::string_view::npos) return std::nullopt;
        unsigned number = 0;
        if (dot > 3 || !ParseNumber(host.substr(0, dot), 255, number)) return std::nullopt;
        if (part > 0) result.address += '.';
        result.address += std::to_string(number);
        // After the last part dot + 1 is one past the end, so the length has to be capped.
        host.remove_prefix(std::min(host.size(), dot + 1));
    }
    return result;
}
} // namespace

HandshakeScan ScanHandshake(std::string_view received, bool acceptPlain04) {
    // Tested before the search for a blank line, so a match ends at its own length whatever bytes
    // follow.
    if (acceptPlain04 && received.starts_with(Plain04OkBlock))
        return {HandshakeScanState::Complete, Plain04OkBlock.size(), true};
    // The blank line must lie wholly within the first MaxHandshakeBlock bytes. The returned length
    // includes its four characters, so what follows is the next data of the stream.
    const std::size_t end = received.substr(0, MaxHandshakeBlock).find("\r\n\r\n");
    if (end != std::string_view::npos) return {HandshakeScanState::Complete, end + 4, false};
    if (received.size() > MaxHandshakeBlock) return {HandshakeScanState::TooLong, 0, false};
    return {};
}

HandshakeBlock HandshakeBlock::Parse(std::string_view block) {
    HandshakeBlock result;
    bool first = true;
    while (!block.empty()) {
        const std::size_t lf = block.find('\n');
        // Without a line feed, find gives npos and substr takes the whole rest, so an unfinished
        // last line is still read.
        std::string_view line = block.substr(0, lf);
        block.remove_prefix(lf == std::string_view::npos ? block.size() : lf + 1);
        // Lines may end in CR LF or in LF alone.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (first) {
            result.firstLine_ = line;
            first = false;
            continue;
        }
        if (line.empty()) break;
        // A line that starts with a blank continues the header before it, joined by one space:
        // "X-Try: a," followed by " b" gives "a, b". With no header yet it is ignored.
        if (IsBlank(line.front())) {
            if (result.headers_.empty()) continue;
            std::string& value = result.headers_.back().second;
            const std::string_view more = Trim(line);
            if (!more.empty()) {
                if (!value.empty()) value += ' ';
                value += more;
            }
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        result.headers_.emplace_back(std::string(Trim(line.substr(0, colon))),
                                     std::string(Trim(line.substr(colon + 1))));
    }
    return result;
}

bool HandshakeBlock::StatusOk() const {
    std::string upper = firstLine_;
    // Folded to upper case first, so "200 Ok" counts too, wherever it stands in the line.
    std::transform(upper.begin(), upper.end(), upper.begin(), FoldCase);
    return upper.find("200 OK") != std::string::npos;
}

// The first header with the name wins. The view points into this block's own storage and must not
// outlive it.
std::optional<std::string_view> HandshakeBlock::Header(std::string_view name) const {
    for (const auto& [key, value] : headers_)
        if (EqualsNoCase(key, name)) return std::string_view(value);
    return std::nullopt;
}

std::vector<std::string_view> HandshakeBlock::Headers(std::string_view name) const {
    std::vector<std::string_view> values;
    for (const auto& [key, value] : headers_)
        if (EqualsNoCase(key, name)) values.emplace_back(value);
    return values;
}

std::string UserAgentOf(const HandshakeBlock& block, std::string_view fallback) {
    const auto value = block.Header("User-Agent");
    if (!value) return std::string(fallback);
    // Cuts a trailing remark in parentheses; without one, find gives npos and the whole value is
    // kept.
    return std::string(value->substr(0, value->find('(')));
}

std::optional<std::string> RemoteIpOf(const HandshakeBlock& block) {
    const auto value = block.Header("Remote-IP");
    if (!value) return std::nullopt;
    return std::string(Trim(value->substr(0, value->find(':'))));
}

bool IsDeflateEncoded(const HandshakeBlock& block) {
    const auto value = block.Header("Content-Encoding");
    if (!value) return false;
    std::string_view rest = *value;
    // The value is a comma-separated list, so "gzip, deflate" matches on its second entry.
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (EqualsNoCase(Trim(rest.substr(0, comma)), "deflate")) return true;
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
    return false;
}

bool IsUltrapeer(const HandshakeBlock& block) {
    const auto value = block.Header("X-Ultrapeer");
    return value && EqualsNoCase(*value, "True");
}

std::vector<TryAddress> TryAddressesOf(const HandshakeBlock& block) {
    std::vector<TryAddress> addresses;
    // Addresses from X-Try-Ultrapeers come first, whatever the order in the block. Repeats are
    // kept.
    for (std::string_view name : {"X-Try-Ultrapeers", "X-Try"}) {
        for (std::string_view rest : block.Headers(name)) {
            while (!rest.empty()) {
                const std::size_t comma = rest.find(',');
                if (auto entry = ParseTryEntry(Trim(rest.substr(0, comma))))
                    addresses.push_back(std::move(*entry));
                rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
            }
        }
    }
    return addresses;
}

std::string BuildConnectBlock(const ConnectBlockFields& fields) {
    const std::string port = std::to_string(fields.listenPort);
    std::string block = "GNUTELLA CONNECT/0.6\r\n"
                        "User-Agent: Vandrel 3.3\r\n"
                        "X-Ultrapeer: False\r\n";
    // Our own address goes out in two forms, padded here and dotted in Listen-IP, both with the
    // listening port.
    block += "X-MY-ADDRESS: " + fields.ownPaddedAddress + ":" + port + "\r\n";
    block += "Remote-IP: " + fields.peerDottedAddress + "\r\n";
    block += "Accept-Encoding: deflate\r\n";
    block += "Listen-IP: " + fields.ownDottedAddress + ":" + port + "\r\n";
    if (fields.queryRouting) block += "X-Query-Routing: 0.2\r\n";
    // The empty line ends the block; optional headers have to be added before it.
    block += "\r\n";
    return block;
}

std::string BuildIncomingOkBlock(std::string_view peerDottedAddress) {
    std::string block = "GNUTELLA/0.6 200 OK\r\n"
                        "User-Agent: Vandrel 3.3\r\n"
                        "X-Ultrapeer: False\r\n"
                        "Accept-Encoding: deflate\r\n";
    block += "Remote-IP: ";
    block += peerDottedAddress;
    // Ends the Remote-IP line and, with the second pair, the block.
    block += "\r\n\r\n";
    return block;
}
