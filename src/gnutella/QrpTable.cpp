/*
 * Turns file names into a table of hashed keyword slots, encodes the difference between two tables
 * as RESET and PATCH payloads, and decodes such payloads again. Both directions work on distances:
 * the sender writes 1 for a present slot and 7 for a missing one, and sends only the change. The
 * receiver starts each slot at the infinity named by the RESET and adds the changes, so a patch
 * makes sense only on top of exactly the table it was computed from.
 */
#include "gnutella/QrpTable.h"

#include "gnutella/GnuDescriptor.h"
#include "gnutella/ZlibStream.h"
#include "platform/Guid.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace {
constexpr uint32_t GoldenRatio32 = 0x4F1BBCDC;
// Largest table a peer may announce to the receiver.
constexpr uint32_t MaxReceivedTable = uint32_t(1) << 21;
// Compressed bytes one patch sequence may collect.
constexpr std::size_t MaxCollected = 1 << 22;

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The cast to uint8_t keeps bytes above 127 positive; a negative value would spread its sign bits
// over the other bytes of the hash.
int LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : uint8_t(c);
}

int Distance(bool present) {
    return present ? 1 : QrpInfinity;
}
} // namespace

// Byte i is XORed into byte i % 4 of the folded number, so the fifth character lands on top of the
// first. Zero bits must return early, since a shift by 32 is undefined; bits may be at most 32.
uint32_t QrpHash(std::string_view word, int bits) {
    if (bits <= 0) return 0;
    uint32_t folded = 0;
    for (std::size_t i = 0; i < word.size(); ++i)
        folded ^= uint32_t(LowerAscii(word[i])) << (8 * (i % 4));
    // The top bits of the 32-bit product become the slot: with 16 bits the result is 0 to 65535,
    // always inside a table of that size.
    return uint32_t(folded * GoldenRatio32) >> (32 - bits);
}

// "My_song-01.mp3" yields "song" and "mp3": "My" and "01" are too short. The views are valid only
// as long as the text behind them.
std::vector<std::string_view> QrpWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !IsWordChar(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && IsWordChar(text[i]))
            ++i;
        if (i - start >= QrpMinWordLength) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The trailing zero count is the logarithm only for a power of two, 65536 giving 16 bits. Zero has
// no single bit either and is refused.
QrpTable::QrpTable(uint32_t tableSize)
    : bits_(std::countr_zero(tableSize)), present_(tableSize, 0) {
    if (!std::has_single_bit(tableSize)) throw std::invalid_argument("QRP table size");
}

void QrpTable::AddWord(std::string_view word) {
    present_[QrpHash(word, bits_)] = 1;
}

void QrpTable::AddFileName(std::string_view name) {
    for (std::string_view word : QrpWords(name))
        AddWord(word);
}

// Different words can share a slot, so true may also come back for a word that was never added.
bool QrpTable::ContainsWord(std::string_view word) const {
    return present_[QrpHash(word, bits_)] != 0;
}

bool QrpTable::MatchesQuery(std::string_view query) const {
    const auto words = QrpWords(query);
    // all_of is true for an empty list, so a query without keywords has to be turned down
    // separately.
    return !words.empty() && std::all_of(words.begin(), words.end(),
                                         [this](auto word) { return ContainsWord(word); });
}

std::size_t QrpTable::CountPresent() const {
    return std::size_t(std::count(present_.begin(), present_.end(), uint8_t(1)));
}

// For 65536 slots the six bytes are 00 00 00 01 00 07.
std::string QrpResetPayload(uint32_t tableSize) {
    std::string out;
    out.push_back(char(QrpVariantReset));
    AppendLe32(out, tableSize);
    out.push_back(char(QrpInfinity));
    return out;
}

std::vector<std::string> QrpPatchPayloads(const QrpTable& sent, const QrpTable& current) {
    if (sent.Size() != current.Size()) throw std::invalid_argument("QRP tables differ in size");
    // Two 4-bit entries a byte, the first in the high half.
    std::string entries((current.Size() + 1) / 2, '\0');
    for (uint32_t slot = 0; slot < current.Size(); ++slot) {
        // A new keyword gives 1 - 7 = -6, stored as nibble A; a dropped one gives 6; an unchanged
        // slot gives 0. If slots 0 and 1 are both new, the first byte is AA.
        const int change = Distance(current.Present(slot)) - Distance(sent.Present(slot));
        const uint8_t nibble = uint8_t(change) & 0x0f;
        entries[slot / 2] = char(uint8_t(entries[slot / 2]) | (slot % 2 ? nibble : nibble << 4));
    }
    const std::string compressed = ZlibCompress(entries);
    // Rounds up: 2500 compressed bytes make three chunks.
    const std::size_t count = (compressed.size() + QrpPatchChunk - 1) / QrpPatchChunk;
    // The count and the sequence number each travel in one byte.
    if (count > 255) throw std::length_error("QRP patch too long");
    std::vector<std::string> payloads;
    for (std::size_t i = 0; i < count; ++i) {
        std::string payload;
        payload.push_back(char(QrpVariantPatch));
        // Sequence numbers start at 1, which the receiver takes as the start of a new sequence.
        payload.push_back(char(i + 1));
        payload.push_back(char(count));
        payload.push_back(char(QrpCompressorZlib));
        payload.push_back(char(QrpEntryBits));
        payload.append(std::string_view(compressed).substr(i * QrpPatchChunk, QrpPatchChunk));
        payloads.push_back(std::move(payload));
    }
    return payloads;
}

std::vector<std::string> QrpDescriptors(const QrpTable* sent, const QrpTable& current) {
    std::vector<std::string> descriptors;
    if (!sent) descriptors.push_back(QrpResetPayload(current.Size()));
    // After the RESET the peer holds no keywords, so an empty table of the same size is the right
    // base for the difference.
    for (auto& payload : QrpPatchPayloads(sent ? *sent : QrpTable(current.Size()), current))
        descriptors.push_back(std::move(payload));
    for (auto& d : descriptors)
        d = BuildDescriptor(NewGuid(), GnuRouteTable, 1, 0, d);
    return descriptors;
}

// A failure is final: even a well-formed RESET is refused afterwards. An empty payload or an
// unknown variant counts as a failure.
bool QrpReceiver::Apply(std::string_view payload) {
    if (failed_) return false;
    bool ok = false;
    if (!payload.empty() && uint8_t(payload[0]) == QrpVariantReset)
        ok = Reset(payload);
    else if (!payload.empty() && uint8_t(payload[0]) == QrpVariantPatch)
        ok = Patch(payload);
    failed_ = !ok;
    return ok;
}

bool QrpReceiver::Reset(std::string_view payload) {
    if (payload.size() < 6) return false;
    const uint32_t length = ReadLe32(payload.data() + 1);
    const int infinity = uint8_t(payload[5]);
    // Table() needs a power of two, and the upper bound limits the memory a peer can make us
    // allocate.
    if (!std::has_single_bit(length) || length < 8 || length > MaxReceivedTable || infinity < 1)
        return false;
    // Every slot at infinity means no keyword is present. A patch sequence that was under way is
    // dropped below.
    values_.assign(length, infinity);
    infinity_ = infinity;
    hasTable_ = false;
    seqNo_ = seqSize_ = 0;
    collected_.clear();
    return true;
}

bool QrpReceiver::Patch(std::string_view payload) {
    if (values_.empty() || payload.size() < 5) return false;
    const int seqNo = uint8_t(payload[1]);
    const int seqSize = uint8_t(payload[2]);
    const uint8_t compressor = uint8_t(payload[3]);
    const uint8_t entryBits = uint8_t(payload[4]);
    // Number 1 starts afresh even in the middle of a sequence, discarding what was collected.
    if (seqNo == 1) {
        if (seqSize < 1 || (compressor != QrpCompressorNone && compressor != QrpCompressorZlib) ||
            (entryBits != 4 && entryBits != 8))
            return false;
        seqSize_ = seqSize;
        compressor_ = compressor;
        entryBits_ = entryBits;
        // Later parts must follow without a gap and repeat the size, compressor and entry width of
        // the first.
        collected_.clear();
    } else if (seqNo != seqNo_ + 1 || seqSize != seqSize_ || compressor != compressor_ ||
               entryBits != entryBits_) {
        return false;
    }
    seqNo_ = seqNo;
    if (collected_.size() + payload.size() - 5 > MaxCollected) return false;
    collected_.append(payload.substr(5));
    if (seqNo_ < seqSize_) return true;

    // 65536 slots of 4 bits take 32768 bytes.
    const std::size_t expected = values_.size() * entryBits_ / 8;
    std::string entries;
    if (compressor_ == QrpCompressorZlib) {
        ZlibInflater inflater;
        inflater.Feed(collected_);
        // One byte more than expected shows a patch that is too long.
        inflater.Inflate(entries, expected + 1);
        if (inflater.Failed()) return false;
    } else {
        entries = std::move(collected_);
    }
    collected_.clear();
    seqNo_ = seqSize_ = 0;
    // Data that is too short or too long is refused before any slot changes, so ApplyPatch can
    // index without checks.
    if (entries.size() != expected) return false;
    return ApplyPatch(entries);
}

bool QrpReceiver::ApplyPatch(std::string_view entries) {
    for (std::size_t slot = 0; slot < values_.size(); ++slot) {
        int change;
        if (entryBits_ == 8) {
            change = int8_t(entries[slot]);
        } else {
            const uint8_t byte = uint8_t(entries[slot / 2]);
            const int nibble = slot % 2 ? byte & 0x0f : byte >> 4;
            // Sign-extends the nibble: A is 10 - 16 = -6, which takes a slot from 7 to 1.
            change = nibble >= 8 ? nibble - 16 : nibble;
        }
        values_[slot] += change;
    }
    hasTable_ = true;
    return true;
}

QrpTable QrpReceiver::Table() const {
    // Before the first RESET the result is an empty table of 8 slots, the smallest length Reset
    // accepts.
    QrpTable table(values_.empty() ? 8 : uint32_t(values_.size()));
    for (std::size_t slot = 0; slot < values_.size(); ++slot)
        table.SetPresent(uint32_t(slot), values_[slot] < infinity_);
    return table;
}
