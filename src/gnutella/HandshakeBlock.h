#pragma once
// Gnutella 0.6 handshake blocks: finding where a block ends in the received bytes,
// splitting it into its first line and headers, reading the headers this program uses,
// and the exact blocks it sends.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A block longer than this fails the handshake.
constexpr std::size_t MaxHandshakeBlock = 2048;

// The old answer to a CONNECT, taken as a complete block on its own.
constexpr std::string_view Plain04OkBlock = "GNUTELLA OK\n\n";
// Our last word after a peer's 200 answer to our CONNECT; it names no encoding, so our
// own stream stays plain.
constexpr std::string_view FinalOkBlock = "GNUTELLA/0.6 200 OK\r\n\r\n";
constexpr std::string_view UnknownAgent04 = "Unknown - Gnutella 0.4";
constexpr std::string_view UnknownAgent06 = "Unknown - Gnutella 0.6";

enum class HandshakeScanState { NeedMore, Complete, TooLong };

struct HandshakeScan {
    HandshakeScanState state = HandshakeScanState::NeedMore;
    // Bytes of the complete block, its terminator included; what follows belongs to the
    // descriptor stream.
    std::size_t length = 0;
    // The block is Plain04OkBlock.
    bool plain04 = false;
};

// Looks for the end of the block that starts the received bytes: the first CR LF CR LF
// within MaxHandshakeBlock bytes, or, with acceptPlain04, Plain04OkBlock at the start.
HandshakeScan ScanHandshake(std::string_view received, bool acceptPlain04);

class HandshakeBlock {
public:
    // Lines end at LF, a CR before it is dropped; parsing stops at the first empty line.
    // A line that starts with a space or tab continues the previous header's value;
    // a header line without a colon is skipped.
    static HandshakeBlock Parse(std::string_view block);

    const std::string& FirstLine() const { return firstLine_; }
    // The upper-cased first line contains "200 OK".
    bool StatusOk() const;
    // The value of the first header of that name (ASCII letters compared without case),
    // with surrounding spaces and tabs removed; nullopt when the block has none.
    std::optional<std::string_view> Header(std::string_view name) const;
    // The values of every header of that name, in block order.
    std::vector<std::string_view> Headers(std::string_view name) const;

private:
    std::string firstLine_;
    std::vector<std::pair<std::string, std::string>> headers_;
};

// The User-Agent value cut before its first "(" (what stands before it, a trailing
// space included, is kept); the fallback when there is none.
std::string UserAgentOf(const HandshakeBlock& block, std::string_view fallback);
// The Remote-IP value cut before any ":"; the caller checks its form.
std::optional<std::string> RemoteIpOf(const HandshakeBlock& block);
// Content-Encoding names deflate: what the peer sends after this block is a zlib stream.
bool IsDeflateEncoded(const HandshakeBlock& block);
// X-Ultrapeer: True.
bool IsUltrapeer(const HandshakeBlock& block);

struct TryAddress {
    // Plain dotted form, numbers without leading zeros.
    std::string address;
    uint16_t port = 0;

    bool operator==(const TryAddress&) const = default;
};
// The ip:port entries of every X-Try-Ultrapeers and X-Try header, comma-separated with
// any spaces; entries that are not a dotted IPv4 address with a port of 1 to 65535 are
// skipped.
std::vector<TryAddress> TryAddressesOf(const HandshakeBlock& block);

struct ConnectBlockFields {
    // X-MY-ADDRESS: the own external address as stored (padded form).
    std::string ownPaddedAddress;
    // Listen-IP: the same address in plain dotted form.
    std::string ownDottedAddress;
    int listenPort = 0;
    // Remote-IP: the peer's address as the socket reports it.
    std::string peerDottedAddress;
    // Announce query routing (X-Query-Routing: 0.2).
    bool queryRouting = false;
};
// Our CONNECT block of an outgoing connection.
std::string BuildConnectBlock(const ConnectBlockFields& fields);
// Our 200 answer to an incoming 0.6 CONNECT.
std::string BuildIncomingOkBlock(std::string_view peerDottedAddress);
