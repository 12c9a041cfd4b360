#pragma once
// Query routing as a leaf: the keyword table built from the shared files' names, and
// the route-table-update payloads (descriptor type 0x30, sent with TTL 1 and hops 0)
// that give it to an ultrapeer: one RESET, then a sequence of zlib-compressed PATCHes.
// QrpReceiver decodes those payloads again, as an ultrapeer does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int QrpTableBits = 16;
constexpr uint32_t QrpTableSize = uint32_t(1) << QrpTableBits;
// The distance of a missing keyword; a keyword of our own files is at distance 1.
constexpr uint8_t QrpInfinity = 7;
constexpr uint8_t QrpEntryBits = 4;
// Shorter words are left out of the table, and ultrapeers do not look them up.
constexpr std::size_t QrpMinWordLength = 3;
// Compressed patch bytes per PATCH message.
constexpr std::size_t QrpPatchChunk = 1024;
constexpr uint8_t QrpVariantReset = 0x00;
constexpr uint8_t QrpVariantPatch = 0x01;
constexpr uint8_t QrpCompressorNone = 0x00;
constexpr uint8_t QrpCompressorZlib = 0x01;

// The route table hash: the bytes, ASCII letters lower-cased, taken as little-endian
// 32-bit numbers XORed together, times 0x4F1BBCDC, of which bits 31 down to 32 - bits.
uint32_t QrpHash(std::string_view word, int bits);
// The keywords of a file name or query: runs of ASCII letters and digits of at least
// QrpMinWordLength; views into the text, in its own case.
std::vector<std::string_view> QrpWords(std::string_view text);

class QrpTable {
public:
    // tableSize is a power of two.
    explicit QrpTable(uint32_t tableSize = QrpTableSize);

    void AddWord(std::string_view word);
    void AddFileName(std::string_view name);
    bool ContainsWord(std::string_view word) const;
    // True when the query has keywords and every one of them is in the table.
    bool MatchesQuery(std::string_view query) const;

    uint32_t Size() const { return uint32_t(present_.size()); }
    bool Present(uint32_t slot) const { return present_[slot] != 0; }
    void SetPresent(uint32_t slot, bool present) { present_[slot] = present; }
    std::size_t CountPresent() const;
    bool operator==(const QrpTable&) const = default;

private:
    int bits_ = 0;
    std::vector<uint8_t> present_;
};

// The RESET payload: variant, table length (little-endian), infinity.
std::string QrpResetPayload(uint32_t tableSize = QrpTableSize);
// The PATCH payloads that turn the receiver's copy from `sent` (an empty table right
// after a RESET) into `current`: the differences in QrpEntryBits-bit entries, zlib
// compressed, cut into chunks of QrpPatchChunk. Both tables have the same size.
std::vector<std::string> QrpPatchPayloads(const QrpTable& sent, const QrpTable& current);

// Whole descriptors (new ids, type 0x30, TTL 1, hops 0) that bring a peer's copy from
// `sent` to `current`; without `sent`, a RESET and the patches from an empty table.
std::vector<std::string> QrpDescriptors(const QrpTable* sent, const QrpTable& current);

// The ultrapeer's side: applies RESET and PATCH payloads in the order they arrive.
class QrpReceiver {
public:
    // False on anything out of order or malformed; the receiver then stays failed.
    bool Apply(std::string_view payload);
    bool Failed() const { return failed_; }
    // A patch sequence has completed since the last RESET.
    bool HasTable() const { return hasTable_; }
    // Keywords at a distance below infinity.
    QrpTable Table() const;

private:
    bool Reset(std::string_view payload);
    bool Patch(std::string_view payload);
    bool ApplyPatch(std::string_view entries);

    std::vector<int> values_;
    int infinity_ = 0;
    bool hasTable_ = false;
    bool failed_ = false;
    // The patch sequence being collected.
    int seqNo_ = 0;
    int seqSize_ = 0;
    uint8_t compressor_ = 0;
    uint8_t entryBits_ = 0;
    std::string collected_;
};
