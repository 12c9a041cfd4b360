// The frame header and the running-key cipher.
#include "VorpFixture.h"
#include "platform/Random.h"

#include <array>
#include <fstream>

namespace {
class CipherTest : public ::testing::Test {
protected:
    // Key lengths run from 2 to 83 and then start over: index 81 has 83 characters, index 82 has 2
    // again. The letter changes with each index, so neighbouring keys differ in both.
    void SetUp() override {
        VorpKeys keys;
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = std::string(2 + i % 82, char('a' + i % 26));
        // Replaces "aa" with small values, so that the cipher can be worked out by hand.
        keys[0] = std::string("\x01\x02", 2);
        VorpKeyTable::Install(keys);
    }
    // The table is shared by the whole process and would otherwise carry over into the next test.
    void TearDown() override { VorpKeyTable::Clear(); }

    // A frame of this total length whose body counts up from 0; the key index drawn.
    uint8_t Encrypt(uint16_t total, uint8_t kind = 32) {
        // The first four bytes belong to the header. The body values wrap at 256, so byte 260
        // holds 0 again.
        for (std::size_t i = 4; i < total; ++i)
            VorpFrameBuffer[i] = uint8_t(i - 4);
        // The header comes first because building it draws the key index that the body is
        // encrypted with.
        const uint8_t k = protocol.BuildHeader(kind, total);
        protocol.EncryptBody(k, total);
        return k;
    }

    TVORPProtocol2 protocol;
};

// A seed under which BuildHeader draws key index k.
void SeedForKeyIndex(uint8_t k) {
    TVORPProtocol1 probe;
    for (uint64_t seed = 0; seed < 100000; ++seed) {
        Random::Seed(seed);
        if (probe.BuildHeader(0, 0) == k) {
            // The probe's draw has moved the generator on; seeding again makes the next
            // BuildHeader repeat that draw. Nothing else may draw in between.
            Random::Seed(seed);
            return;
        }
    }
    FAIL() << "no seed draws " << int(k);
}

TEST_F(CipherTest, HeaderCases) {
    struct Case {
        uint16_t total;
        uint8_t key;
        std::array<uint8_t, 4> header;
    };
    // The header holds the low byte of length plus key index, the kind, the high byte of that sum,
    // and the index itself. For 10 and 255 the sum is 265, giving 9 and 1. For 65535 and 200 it
    // wraps to 199, and 199 - 200 wraps back to 65535.
    static constexpr std::array Cases{
        Case{10, 0, {10, 21, 0, 0}},
        Case{10, 255, {(10 + 255) % 256, 21, 1, 255}},
        Case{4152, 7, {(4152 + 7) % 256, 21, (4152 + 7) / 256, 7}},
        // The length wraps with the key index and still comes back.
        Case{65535, 200, {199, 21, 0, 200}},
    };
    for (const Case& c : Cases) {
        SeedForKeyIndex(c.key);
        EXPECT_EQ(protocol.BuildHeader(21, c.total), c.key);
        EXPECT_EQ((std::array{VorpFrameBuffer[0], VorpFrameBuffer[1], VorpFrameBuffer[2],
                              VorpFrameBuffer[3]}),
                  c.header)
            << c.total;
        EXPECT_EQ(VorpHeaderLength(VorpFrameBuffer.data()), c.total);
    }
}

TEST_F(CipherTest, CipherCases) {
    // Key 0 is {1, 2}: each position takes up the ciphertext written through it.
    VorpFrameBuffer[4] = 10;
    VorpFrameBuffer[5] = 20;
    VorpFrameBuffer[6] = 30;
    VorpFrameBuffer[7] = 40;
    // 10 + 1 = 11 and 20 + 2 = 22 use the key as stored; these results then replace its two bytes,
    // so 30 + 11 = 41 and 40 + 22 = 62.
    protocol.EncryptBody(0, 8);
    EXPECT_EQ((std::array{VorpFrameBuffer[4], VorpFrameBuffer[5], VorpFrameBuffer[6],
                          VorpFrameBuffer[7]}),
              (std::array<uint8_t, 4>{11, 22, 41, 62}));
    // Decryption starts from the stored key again, so encrypting must leave the table unchanged.
    protocol.DecryptBody(0, 8);
    EXPECT_EQ((std::array{VorpFrameBuffer[4], VorpFrameBuffer[5], VorpFrameBuffer[6],
                          VorpFrameBuffer[7]}),
              (std::array<uint8_t, 4>{10, 20, 30, 40}));

    struct Case {
        const char* what;
        uint16_t total;
    };
    static constexpr std::array Cases{
        Case{"no body", 4},
        Case{"one byte", 5},
        Case{"body of many keys' length", 1000},
        Case{"largest frame", 4152},
    };
    for (const Case& c : Cases) {
        for (uint64_t seed : {1u, 2u, 3u}) {
            Random::Seed(seed);
            VorpFrameBuffer[c.total] = 0xAB; // beyond the frame: never touched
            const uint8_t k = Encrypt(c.total);
            int changed = 0;
            // A running key byte can become 0 and leave its body byte as it was, so only more than
            // half must change. With one body byte the bound is 0, so that byte must change.
            for (std::size_t i = 4; i < c.total; ++i)
                changed += VorpFrameBuffer[i] != uint8_t(i - 4);
            if (c.total > 4) {
                EXPECT_GT(changed, (c.total - 4) / 2) << c.what;
            }
            protocol.DecryptBody(k, c.total);
            for (std::size_t i = 4; i < c.total; ++i)
                ASSERT_EQ(VorpFrameBuffer[i], uint8_t(i - 4)) << c.what << " at " << i;
            EXPECT_EQ(VorpFrameBuffer[c.total], 0xAB) << c.what;
        }
    }
}

TEST_F(CipherTest, TwoKeyIndexesGiveDifferentWireBytes) {
    SeedForKeyIndex(5);
    Encrypt(60);
    // Copied out at once, as the second Encrypt overwrites the same buffer.
    const std::string first(reinterpret_cast<const char*>(VorpFrameBuffer.data()), 60);
    SeedForKeyIndex(6);
    Encrypt(60);
    const std::string second(reinterpret_cast<const char*>(VorpFrameBuffer.data()), 60);
    EXPECT_NE(first.substr(4), second.substr(4));
    // The headers differ at least in their fourth byte, the key index.
    EXPECT_NE(first.substr(0, 4), second.substr(0, 4));
}

TEST(VorpKeyTableTest, ShippedTableLoadsAndBadTablesAreRefused) {
    ASSERT_TRUE(VorpKeyTable::Load(ShippedKeys()));
    for (int i = 0; i < 256; ++i) {
        EXPECT_GE(VorpKeyTable::Key(uint8_t(i)).size(), 2u);
        EXPECT_LE(VorpKeyTable::Key(uint8_t(i)).size(), 83u);
    }
    std::string keys;
    for (int i = 0; i < 256; ++i)
        keys += "key" + std::to_string(i) + "\n";
    EXPECT_TRUE(VorpKeyTable::Parse("# comment\n" + keys));
    EXPECT_TRUE(VorpKeyTable::Parse(keys.substr(0, keys.size() - 1))); // no last newline
    // Cuts off the last key, leaving 255; the next case has 257. Only exactly 256 keys are
    // accepted.
    EXPECT_FALSE(VorpKeyTable::Parse(keys.substr(0, keys.rfind("key255"))));
    EXPECT_FALSE(VorpKeyTable::Parse(keys + "one too many\n"));
    // Puts a one-character key in place of the first, below the minimum of 2. The following cases
    // do the same with 84 characters, one too many, and 83, the longest allowed.
    EXPECT_FALSE(VorpKeyTable::Parse("k\n" + keys.substr(keys.find('\n') + 1)));
    EXPECT_FALSE(
        VorpKeyTable::Parse(std::string(84, 'x') + "\n" + keys.substr(keys.find('\n') + 1)));
    EXPECT_TRUE(
        VorpKeyTable::Parse(std::string(83, 'x') + "\n" + keys.substr(keys.find('\n') + 1)));
    EXPECT_FALSE(VorpKeyTable::Load(ShippedKeys() + ".missing"));
    // The table still present is the one from the last successful Parse.
    EXPECT_TRUE(VorpKeyTable::Loaded()) << "a failed load keeps the table";
    VorpKeyTable::Clear();
}
} // namespace
