/*
 * Converts descriptor headers between wire bytes and GnuHeader, and cuts a byte stream into
 * descriptors. Feed appends to one buffer and Next advances start_ over it without moving bytes,
 * so the views handed out point into that buffer. An oversized length makes the framer refuse all
 * input until Clear.
 */
#include "gnutella/GnuDescriptor.h"

#include <algorithm>

std::optional<GnuHeader> ParseGnuHeader(std::string_view bytes) {
    if (bytes.size() < GnuHeaderSize) return std::nullopt;
    GnuHeader header;
    std::copy_n(bytes.begin(), header.id.size(), header.id.begin());
    header.payloadType = uint8_t(bytes[GnuTypeOffset]);
    header.ttl = uint8_t(bytes[GnuTtlOffset]);
    header.hops = uint8_t(bytes[GnuHopsOffset]);
    header.payloadLength = ReadLe32(bytes.data() + GnuLengthOffset);
    return header;
}

void AppendGnuHeader(std::string& out, const GnuHeader& header) {
    out.append(reinterpret_cast<const char*>(header.id.data()), header.id.size());
    out.push_back(char(header.payloadType));
    out.push_back(char(header.ttl));
    out.push_back(char(header.hops));
    AppendLe32(out, header.payloadLength);
}

std::string BuildDescriptor(const TGuid& id, uint8_t payloadType, uint8_t ttl, uint8_t hops,
                            std::string_view payload) {
    std::string out;
    out.reserve(GnuHeaderSize + payload.size());
    AppendGnuHeader(out, {id, payloadType, ttl, hops, uint32_t(payload.size())});
    out.append(payload);
    return out;
}

void GnuDescriptorFramer::Feed(std::string_view bytes) {
    if (bad_ || bytes.empty()) return;
    // Only the unfinished rest moves to the front; whole descriptors were handed out.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::string_view> GnuDescriptorFramer::Next() {
    if (bad_) return std::nullopt;
    const std::string_view rest = std::string_view(buffer_).substr(start_);
    if (rest.size() < GnuHeaderSize) return std::nullopt;
    const uint32_t length = ReadLe32(rest.data() + GnuLengthOffset);
    // Tested before waiting for the payload, so that the buffer can't grow towards an announced
    // length of up to 4 GB. Nothing in the stream marks where the next header begins, so it can't
    // be picked up again.
    if (length > GnuMaxPayload) {
        bad_ = true;
        buffer_.clear();
        start_ = 0;
        return std::nullopt;
    }
    const std::size_t total = GnuHeaderSize + length;
    // start_ stays put, so the next call reads the same header again: with a 10-byte payload
    // announced and 30 bytes buffered, 3 more must arrive.
    if (rest.size() < total) return std::nullopt;
    start_ += total;
    return rest.substr(0, total);
}

void GnuDescriptorFramer::Clear() {
    buffer_.clear();
    start_ = 0;
    bad_ = false;
}
