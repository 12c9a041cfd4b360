/*
 * Checks the query routing table of Gnutella from word hashing up to the wire. File names are
 * split into words and hashed into slots, the difference between two tables becomes patch
 * payloads, and a receiver rebuilds the table from those payloads. Many tests run that round trip
 * and compare whole tables, while others pin exact bytes, so that sender and receiver cannot drift
 * together unnoticed. A receiver needs a reset before its first patch and keeps its state between
 * calls, so the order of payloads in each test matters.
 */
#include "gnutella/QrpTable.h"

#include "gnutella/GnuDescriptor.h"
#include "gnutella/WireBytes.h"
#include "gnutella/ZlibStream.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <set>

// Lists the slots in use, where a table fits on a line.
void PrintTo(const QrpTable& table, std::ostream* os) {
    *os << table.Size() << " slots, " << table.CountPresent() << " in use";
    // GoogleTest finds this printer by argument-dependent lookup, so it stands outside the unnamed
    // namespace. Above 20 slots in use only the counts are printed.
    if (table.CountPresent() > 20) return;
    for (uint32_t slot = 0; slot < table.Size(); ++slot)
        if (table.Present(slot)) *os << " " << slot;
}

namespace {
// The length is little-endian, so 8 0 0 0 means eight slots. The 7 after it is the infinity value.
std::string Reset8() {
    return Bytes({0, 8, 0, 0, 0, 7});
}

// The patches are differences from an empty table, so they suit a receiver that has just had a
// default reset.
std::vector<std::string> FilePatches(std::initializer_list<const char*> names) {
    QrpTable table;
    for (const char* name : names)
        table.AddFileName(name);
    return QrpPatchPayloads(QrpTable(), table);
}
} // namespace

TEST(QrpTable, HashMatchesTheReferenceVectors) {
    struct Case {
        const char* word;
        int bits;
        uint32_t hash;
    };
    // Results stay below 2 to the power of bits, so 13 bits give at most 8191. The three spellings
    // of 3nja9 share hash 581 because case is ignored, and an empty word hashes to 0.
    const Case cases[] = {
        {"", 13, 0},
        {"eb", 13, 6791},
        {"ebc", 13, 7082},
        {"ebck", 13, 6698},
        {"ebckl", 13, 3179},
        {"ebcklm", 13, 3235},
        {"ebcklme", 13, 6438},
        {"ebcklmen", 13, 1062},
        {"ebcklmenq", 13, 3527},
        {"", 16, 0},
        {"n", 16, 65003},
        {"nd", 16, 54193},
        {"ndf", 16, 4953},
        {"ndfl", 16, 58201},
        {"ndfla", 16, 34830},
        {"ndflal", 16, 36910},
        {"ndflale", 16, 34586},
        {"ndflalem", 16, 37658},
        {"ndflaleme", 16, 45559},
        {"ol2j34lj", 10, 318},
        {"asdfas23", 10, 503},
        {"9um3o34fd", 10, 758},
        {"a234d", 10, 281},
        {"a3f", 10, 767},
        {"3nja9", 10, 581},
        {"2459345938032343", 10, 146},
        {"7777a88a8a8a8", 10, 342},
        {"asdfjklkj3k", 10, 861},
        {"adfk32l", 10, 1011},
        {"zzzzzzzzzzz", 10, 944},
        {"3NJA9", 10, 581},
        {"3nJa9", 10, 581},
        {"test", 3, 2},
        {"qrp", 3, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QrpHash(c.word, c.bits), c.hash) << c.word;
}

TEST(QrpTable, WordsOfFileNames) {
    using Words = std::vector<std::string_view>;
    // Underscores, dots and brackets separate words, and words under three characters, here "It"
    // and "Be", are dropped. Letter case is kept, since the hash folds it later.
    EXPECT_EQ(QrpWords("The_Beatles - Let.It.Be (1970).MP3"),
              (Words{"The", "Beatles", "Let", "1970", "MP3"}));
    EXPECT_EQ(QrpWords("ab c"), Words{});
    // The two UTF-8 bytes of the accented letter act as separators, which leaves "caf" long enough
    // to keep.
    EXPECT_EQ(QrpWords("caf\xc3\xa9 noir"), (Words{"caf", "noir"}));
    EXPECT_EQ(QrpWords(""), Words{});
}

TEST(QrpTable, HitsAndMisses) {
    QrpTable table;
    table.AddFileName("Holiday Pictures 2023.zip");
    table.AddFileName("/music/Blue Danube.ogg");
    // Every word of three or more letters must be present, in any order. "ogg holiday" matches
    // although its words come from two different files, as the table does not record which file
    // set a slot, and "of" is too short to count.
    for (const char* query :
         {"holiday", "PICTURES 2023", "blue danube", "zip", "ogg holiday", "holiday pictures of"})
        EXPECT_TRUE(table.MatchesQuery(query)) << query;
    // Whole words are hashed, so "holidays" does not find "holiday", and one absent word fails
    // "blue whale". Queries left without a usable word match nothing.
    for (const char* query : {"holidays", "winter", "blue whale", "a b", "", "mu"})
        EXPECT_FALSE(table.MatchesQuery(query)) << query;
    EXPECT_TRUE(table.ContainsWord("DANUBE"));
    // Four words from each name, "music" from the directory part included, and none of them share
    // a slot.
    EXPECT_EQ(table.CountPresent(), 8u);
}

TEST(QrpTable, ResetPayloadBytes) {
    // The default length 65536 is 0x00010000, so in little-endian order its only set byte is the
    // third.
    EXPECT_EQ(QrpResetPayload(), Bytes({0x00, 0x00, 0x00, 0x01, 0x00, 7}));
    EXPECT_EQ(QrpResetPayload(8), Reset8());
}

TEST(QrpTable, PatchPayloadHeaders) {
    const auto patches = FilePatches({"some file.mp3"});
    ASSERT_EQ(patches.size(), 1u);
    // In order: patch variant, sequence number 1, sequence size 1, zlib compression, four bits per
    // entry.
    EXPECT_EQ(patches[0].substr(0, 5), Bytes({1, 1, 1, 1, 4}));
    ASSERT_GT(patches[0].size(), 5u);
    // A zlib stream with the usual 32 KB window starts with 0x78.
    EXPECT_EQ(uint8_t(patches[0][5]), 0x78);

    // A half-full random table compresses badly and needs several chunks, numbered 1..n of n.
    QrpTable full;
    // The fixed seed gives the same table on every run. Its 65536 entries of four bits fill 32768
    // bytes, and random content keeps zlib from shrinking them into one chunk.
    std::mt19937 random(5);
    for (uint32_t slot = 0; slot < full.Size(); ++slot)
        full.SetPresent(slot, random() % 2);
    const auto many = QrpPatchPayloads(QrpTable(), full);
    ASSERT_GT(many.size(), 1u);
    for (std::size_t i = 0; i < many.size(); ++i) {
        EXPECT_EQ(uint8_t(many[i][1]), i + 1);
        EXPECT_EQ(uint8_t(many[i][2]), many.size());
        // The chunk limit covers the compressed data only; the five header bytes come on top.
        EXPECT_LE(many[i].size(), 5 + QrpPatchChunk);
    }
    QrpReceiver receiver;
    ASSERT_TRUE(receiver.Apply(QrpResetPayload()));
    for (const auto& p : many)
        ASSERT_TRUE(receiver.Apply(p));
    EXPECT_EQ(receiver.Table(), full);
}

TEST(QrpTable, ReceiverFollowsResetAndIncrementalPatches) {
    QrpTable first;
    first.AddFileName("alpha beta.txt");
    QrpTable second;
    second.AddFileName("beta gamma.txt");

    QrpReceiver receiver;
    ASSERT_TRUE(receiver.Apply(QrpResetPayload()));
    EXPECT_FALSE(receiver.HasTable());
    for (const auto& p : QrpPatchPayloads(QrpTable(), first))
        ASSERT_TRUE(receiver.Apply(p));
    ASSERT_TRUE(receiver.HasTable());
    EXPECT_EQ(receiver.Table(), first);
    EXPECT_TRUE(receiver.Table().MatchesQuery("alpha"));

    // No reset goes before these: they hold only the changes from first to second, clearing
    // "alpha" and setting "gamma", and are right only for a receiver that now holds first.
    for (const auto& p : QrpPatchPayloads(first, second))
        ASSERT_TRUE(receiver.Apply(p));
    EXPECT_EQ(receiver.Table(), second);
    EXPECT_FALSE(receiver.Table().MatchesQuery("alpha"));
    EXPECT_TRUE(receiver.Table().MatchesQuery("gamma beta"));

    // A new RESET empties the table until the next sequence completes.
    ASSERT_TRUE(receiver.Apply(QrpResetPayload()));
    EXPECT_FALSE(receiver.HasTable());
    EXPECT_EQ(receiver.Table().CountPresent(), 0u);
}

TEST(QrpTable, DescriptorsCarryResetThenPatches) {
    QrpTable first;
    first.AddFileName("one two three.txt");
    QrpTable second = first;
    second.AddFileName("four.txt");

    // Without a previous table the list is a reset and one patch; with one it is the patch alone.
    const auto initial = QrpDescriptors(nullptr, first);
    const auto update = QrpDescriptors(&first, second);
    ASSERT_EQ(initial.size(), 2u);
    ASSERT_EQ(update.size(), 1u);
    // One receiver serves both lists, because the update builds on the table that the initial list
    // left behind.
    QrpReceiver receiver;
    std::set<TGuid> ids;
    for (const auto* list : {&initial, &update}) {
        for (const std::string& d : *list) {
            const auto header = ParseGnuHeader(d);
            ASSERT_TRUE(header);
            EXPECT_EQ(header->payloadType, GnuRouteTable);
            EXPECT_EQ(header->ttl, 1);
            EXPECT_EQ(header->hops, 0);
            ASSERT_EQ(d.size(), GnuHeaderSize + header->payloadLength);
            ids.insert(header->id);
            ASSERT_TRUE(receiver.Apply(std::string_view(d).substr(GnuHeaderSize)));
        }
        EXPECT_EQ(receiver.Table(), list == &initial ? first : second);
    }
    EXPECT_EQ(initial[0].substr(GnuHeaderSize), QrpResetPayload());
    // Two initial descriptors and one update, each with an id of its own.
    EXPECT_EQ(ids.size(), 3u);
}

TEST(QrpTable, ReceiverDecodesTheDocumentExamples) {
    // The query routing document's examples: eight slots, "test" (slot 2) shared, then
    // "qrp", then "test" dropped. Their bytes put "qrp" in slot 6, although the text
    // names its hash as 7 (which the hash gives, see above).
    struct Step {
        std::vector<std::string> patches;
        std::vector<uint32_t> present;
    };
    // The same three steps in three encodings: a byte per entry, four bits per entry over two
    // messages, and zlib. Entries are signed changes: 0xfa, or 0xa in four bits, is -6 and puts a
    // slot in use, while 6 frees it. With four bits the high half comes first, so the bytes 0 and
    // 0xa0 change slot 2. The last zlib stream is cut inside its checksum, so it can be checked
    // only across both messages.
    const std::vector<Step> examples[] = {
        {{{Bytes({1, 1, 1, 0, 8, 0, 0, 0xfa, 0, 0, 0, 0, 0})}, {2}},
         {{Bytes({1, 1, 1, 0, 8, 0, 0, 0, 0, 0, 0, 0xfa, 0})}, {2, 6}},
         {{Bytes({1, 1, 1, 0, 8, 0, 0, 6, 0, 0, 0, 0, 0})}, {6}}},
        {{{Bytes({1, 1, 2, 0, 4, 0, 0xa0}), Bytes({1, 2, 2, 0, 4, 0, 0})}, {2}},
         {{Bytes({1, 1, 2, 0, 4, 0, 0}), Bytes({1, 2, 2, 0, 4, 0, 0xa0})}, {2, 6}},
         {{Bytes({1, 1, 2, 0, 4, 0, 0x60}), Bytes({1, 2, 2, 0, 4, 0, 0})}, {6}}},
        {{{Bytes({1, 1, 1, 1, 4, 0x78, 0x9c, 0x63, 0x58, 0xc0, 0xc0, 0, 0, 1, 0xe4, 0, 0xa1})},
          {2}},
         {{Bytes({1, 1, 1, 1, 4, 0x78, 0x9c, 0x63, 0x60, 0x60, 0x58, 0, 0, 0, 0xa4, 0, 0xa1})},
          {2, 6}},
         {{Bytes({1, 1, 2, 1, 4, 0x78, 0x9c, 0x63, 0x48, 0x60, 0x60, 0, 0, 1, 0x24}),
           Bytes({1, 2, 2, 1, 4, 0, 0x61})},
          {6}}},
    };
    for (const auto& steps : examples) {
        // Kept for all steps of an example, since each step changes the table left by the one
        // before.
        QrpReceiver receiver;
        ASSERT_TRUE(receiver.Apply(Reset8()));
        for (const auto& step : steps) {
            for (const auto& p : step.patches)
                ASSERT_TRUE(receiver.Apply(p));
            QrpTable expected(8);
            for (uint32_t slot : step.present)
                expected.SetPresent(slot, true);
            EXPECT_EQ(receiver.Table(), expected);
        }
    }
}

TEST(QrpTable, ReceiverRefusesMalformedSequences) {
    const auto patches = FilePatches({"a file name.txt"});
    ASSERT_EQ(patches.size(), 1u);
    std::string wrongBits = patches[0];
    wrongBits[4] = 2;
    std::string corrupt = patches[0];
    // Byte 6 is the second zlib header byte. The two header bytes must form a multiple of 31, and
    // changing them by 64 breaks that.
    corrupt[6] ^= 0x40;
    // 100 bytes hold 200 entries of four bits, far fewer than 65536; the next one, with 32769
    // bytes, is a single byte too long.
    const std::string tooShort = Bytes({1, 1, 1, 1, 4}) + ZlibCompress(std::string(100, '\0'));
    const std::string tooLong = Bytes({1, 1, 1, 1, 4}) + ZlibCompress(std::string(32769, '\0'));
    struct Case {
        const char* what;
        std::vector<std::string> payloads;
    };
    const Case cases[] = {
        {"patch before reset", {patches[0]}},
        {"empty payload", {""}},
        {"unknown variant", {Bytes({2, 0, 0})}},
        {"short reset", {Bytes({0, 0, 0, 1})}},
        {"table length not a power of two", {Bytes({0, 0xff, 0xff, 0, 0, 7})}},
        {"zero infinity", {Bytes({0, 0, 0, 1, 0, 0})}},
        {"sequence starts at 2", {QrpResetPayload(), Bytes({1, 2, 2, 1, 4, 0})}},
        {"sequence skips",
         {QrpResetPayload(), Bytes({1, 1, 3, 0, 4, 0}), Bytes({1, 3, 3, 0, 4, 0})}},
        {"size changes", {QrpResetPayload(), Bytes({1, 1, 3, 0, 4, 0}), Bytes({1, 2, 4, 0, 4, 0})}},
        {"entry bits 2", {QrpResetPayload(), wrongBits}},
        {"unknown compressor", {QrpResetPayload(), Bytes({1, 1, 1, 2, 4, 0})}},
        {"corrupt zlib", {QrpResetPayload(), corrupt}},
        {"too few entries", {QrpResetPayload(), tooShort}},
        {"too many entries", {QrpResetPayload(), tooLong}},
        {"short patch header", {QrpResetPayload(), Bytes({1, 1, 1, 1})}},
    };
    for (const auto& c : cases) {
        QrpReceiver receiver;
        bool ok = true;
        // Apply stands before the && so that later payloads are still delivered after a refusal.
        for (const auto& p : c.payloads)
            ok = receiver.Apply(p) && ok;
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(receiver.Failed()) << c.what;
        // Failure is final: even a well-formed reset does not revive the receiver.
        EXPECT_FALSE(receiver.Apply(QrpResetPayload())) << c.what;
    }
}
