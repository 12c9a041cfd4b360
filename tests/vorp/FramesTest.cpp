// The bodies of the four frame kinds.
#include "VorpFixture.h"
#include "core/Format.h"
#include "vorp/VorpFrames.h"

#include <array>

namespace {
const std::string Sha1 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The result is a view into the shared VorpFrameBuffer, not a copy. The next frame written there
// changes what an earlier view shows, so each frame has to be read before another is written.
std::string_view Frame(uint16_t total) {
    return {reinterpret_cast<const char*>(VorpFrameBuffer.data()), total};
}

// Holds a value in every field, including those that some layouts leave out, so a test can tell a
// field that was not carried from one that was.
VorpAnnouncement Sample(std::string name) {
    VorpAnnouncement a;
    a.holder = ParseAddress("10.20.30.40", 6346);
    a.size = 123456789;
    a.index = 77;
    a.hops = 3;
    a.name = std::move(name);
    a.sha1 = Sha1;
    a.reserved = 0xDEADBEEF;
    return a;
}

TEST(VorpFrames, AddressRecordOnTheWire) {
    const uint16_t total =
        WriteNodeAddressFrame(VorpFrameBuffer.data(), ParseAddress("1.2.3.4", 0x1234));
    EXPECT_EQ(total, 10);
    EXPECT_EQ(Frame(total).substr(4), std::string("\x02\x04\x34\x12\x01\x03", 6));
    EXPECT_EQ(FormatAddressWithPort(*ReadNodeAddressFrame(Frame(total))), "001.002.003.004:4660");
}

// `fixed` is the length of a frame with an empty name, the 4 header bytes included: 19 is 4 + 15,
// 52 is 4 + 48 and 23 is 4 + 19. Kind 91 spends its 4 extra bytes on the reserved value, in both
// versions.
TEST(VorpFrames, AnnouncementLayouts) {
    struct Case {
        uint8_t kind;
        int version;
        uint16_t fixed;
        bool sha1;
        bool reserved;
    };
    static constexpr std::array Cases{
        Case{32, 1, 19, false, false},
        Case{32, 2, 52, true, false},
        Case{91, 1, 23, false, true},
        Case{91, 2, 23, false, true},
    };
    for (const Case& c : Cases) {
        for (const std::string name : {"", "a song.mp3"}) {
            const uint16_t total =
                WriteAnnouncementFrame(VorpFrameBuffer.data(), c.kind, c.version, Sample(name));
            ASSERT_EQ(total, c.fixed + name.size()) << int(c.kind) << "/" << c.version;
            const auto read = ReadAnnouncementFrame(Frame(total), c.kind, c.version);
            ASSERT_TRUE(read) << "a frame of exactly its length carries an empty name";
            EXPECT_EQ(read->holder, Sample(name).holder);
            EXPECT_EQ(read->size, 123456789);
            EXPECT_EQ(read->index, 77);
            EXPECT_EQ(read->hops, 3);
            EXPECT_EQ(read->name, name);
            EXPECT_EQ(read->sha1, c.sha1 ? Sha1 : "");
            EXPECT_EQ(read->reserved, c.reserved ? 0xDEADBEEF : 0u);
            // One byte below the fixed length is refused, while exactly the fixed length passed
            // above with an empty name. Together they pin the lower bound from both sides.
            EXPECT_FALSE(ReadAnnouncementFrame(Frame(uint16_t(c.fixed - 1)), c.kind, c.version))
                << "shorter than its kind's length";
        }
    }
    // Name at offset 15 from the body in version 1, 48 in version 2, 19 in kind 91.
    WriteAnnouncementFrame(VorpFrameBuffer.data(), 32, 1, Sample("N"));
    EXPECT_EQ(VorpFrameBuffer[4 + 15], 'N');
    WriteAnnouncementFrame(VorpFrameBuffer.data(), 32, 2, Sample("N"));
    // In version 2 the byte where version 1 starts its name holds the length of the SHA-1.
    EXPECT_EQ(VorpFrameBuffer[4 + 15], 32);
    EXPECT_EQ(VorpFrameBuffer[4 + 48], 'N');
    WriteAnnouncementFrame(VorpFrameBuffer.data(), 91, 2, Sample("N"));
    EXPECT_EQ(VorpFrameBuffer[4 + 19], 'N');
}

TEST(VorpFrames, BadSha1AndOverlongNames) {
    VorpAnnouncement a = Sample("x");
    // The three values are too short, of the right length but ending in a line break, and of the
    // right length but with 0 and 1, which the base32 alphabet lacks. The frame itself stays
    // readable and just loses its hash.
    for (const std::string bad :
         {"ABC", "ABCDEFGHIJKLMNOPQRSTUVWXYZ23456\n", "ABCDEFGHIJKLMNOPQRSTUVWXYZ234501"}) {
        a.sha1 = bad;
        const uint16_t total = WriteAnnouncementFrame(VorpFrameBuffer.data(), 32, 2, a);
        EXPECT_EQ(ReadAnnouncementFrame(Frame(total), 32, 2)->sha1, "") << bad;
    }
    // A length byte above 32 reads 32 characters at most.
    a.sha1 = Sha1;
    const uint16_t total = WriteAnnouncementFrame(VorpFrameBuffer.data(), 32, 2, a);
    // Overwrites the SHA-1 length byte in the written frame. Trusting 200 would run past the 32
    // characters of the field and into the name.
    VorpFrameBuffer[4 + 15] = 200;
    EXPECT_EQ(ReadAnnouncementFrame(Frame(total), 32, 2)->sha1, Sha1);
    // A frame the receiver would refuse is not written.
    EXPECT_EQ(WriteAnnouncementFrame(VorpFrameBuffer.data(), 91, 1, Sample(std::string(4129, 'n'))),
              4152);
    // 23 fixed bytes and 4130 of name make 4153, one above the largest frame, and a return of 0
    // tells the caller that there is nothing to send.
    EXPECT_EQ(WriteAnnouncementFrame(VorpFrameBuffer.data(), 91, 1, Sample(std::string(4130, 'n'))),
              0);
    EXPECT_EQ(*ReadStatusFrame(Frame(WriteStatusFrame(VorpFrameBuffer.data(), 5))), 5);
    // Status and node address frames are 10 bytes long, so 9 is the longest input that must still
    // be refused.
    EXPECT_FALSE(ReadStatusFrame(Frame(9)));
    EXPECT_FALSE(ReadNodeAddressFrame(Frame(9)));
}
} // namespace
