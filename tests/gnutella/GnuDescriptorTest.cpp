/*
 * Checks how descriptors are built, how their headers are parsed and how GnuDescriptorFramer cuts
 * a byte stream back into them. The framer tests feed pieces of a known stream and call Next until
 * it returns nothing, then look at Buffered and Bad. Parsing a header does not judge the announced
 * length; the framer does, and after an oversized one it yields nothing more until Clear.
 */
#include "gnutella/GnuDescriptor.h"

#include "gnutella/WireBytes.h"

#include <gtest/gtest.h>

namespace {
// The bytes count up from the seed, so a swapped or shifted byte shows, and different seeds give
// different ids.
TGuid SampleId(uint8_t seed) {
    TGuid id;
    for (int i = 0; i < 16; ++i)
        id[i] = uint8_t(seed + i);
    return id;
}

std::string Descriptor(uint8_t seed, uint8_t type, std::size_t payloadSize) {
    return BuildDescriptor(SampleId(seed), type, 7, 0, std::string(payloadSize, char(seed)));
}

// A header that announces `length` payload bytes, without the payload.
std::string HeaderAnnouncing(uint32_t length) {
    std::string out;
    AppendGnuHeader(out, {SampleId(9), GnuQuery, 7, 0, length});
    return out;
}
} // namespace

TEST(GnuDescriptor, HeaderLayoutIsLittleEndian) {
    const std::string d = BuildDescriptor(SampleId(0), GnuPong, 3, 4, std::string(0x0102, 'x'));
    ASSERT_EQ(d.size(), GnuHeaderSize + 0x0102);
    EXPECT_EQ(d.substr(0, 16), GuidBytes(SampleId(0)));
    // From offset 16: type, TTL, hops, then the length in four bytes, lowest first, so 0x0102
    // becomes 02 01 00 00.
    EXPECT_EQ(d.substr(16, 7), Bytes({0x01, 3, 4, 0x02, 0x01, 0, 0}));

    const auto header = ParseGnuHeader(d);
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, (GnuHeader{SampleId(0), GnuPong, 3, 4, 0x0102}));
}

TEST(GnuDescriptor, HeaderNeedsTwentyThreeBytes) {
    const std::string d = Descriptor(1, GnuPing, 0);
    EXPECT_FALSE(ParseGnuHeader(std::string_view(d).substr(0, 22)));
    EXPECT_TRUE(ParseGnuHeader(d));
    // The largest possible length still parses, and as an unsigned number.
    const auto huge = ParseGnuHeader(Bytes(
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 1, 1, 0xff, 0xff, 0xff, 0xff}));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->payloadLength, 0xffffffffu);
}

TEST(GnuDescriptorFramer, CutsOneChunkIntoDescriptors) {
    const std::string a = Descriptor(1, GnuPing, 0);
    const std::string b = Descriptor(2, GnuQuery, 30);
    const std::string c = Descriptor(3, GnuQueryHit, 500);
    GnuDescriptorFramer framer;
    // The argument is a temporary, so the framer has to keep its own copy of the bytes for the
    // Next calls below.
    framer.Feed(a + b + c.substr(0, 100));
    EXPECT_EQ(framer.Next(), a);
    EXPECT_EQ(framer.Next(), b);
    EXPECT_FALSE(framer.Next());
    // The unfinished piece stays buffered: 100 of the 523 bytes of c.
    EXPECT_EQ(framer.Buffered(), 100u);
    framer.Feed(c.substr(100));
    EXPECT_EQ(framer.Next(), c);
    EXPECT_FALSE(framer.Next());
    EXPECT_EQ(framer.Buffered(), 0u);
}

TEST(GnuDescriptorFramer, SameDescriptorsWhateverTheSplit) {
    const std::string stream =
        Descriptor(1, GnuPing, 0) + Descriptor(2, GnuQuery, 40) + Descriptor(3, GnuPong, 14);
    // The stream has 23 + 63 + 37 = 123 bytes. The cuts at 0 and 123 also feed an empty part.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        GnuDescriptorFramer framer;
        std::string joined;
        for (std::string_view part :
             {std::string_view(stream).substr(0, cut), std::string_view(stream).substr(cut)}) {
            framer.Feed(part);
            while (auto d = framer.Next())
                joined += *d;
        }
        EXPECT_EQ(joined, stream) << "cut at " << cut;
    }
}

TEST(GnuDescriptorFramer, ByteByByteHoldsAtMostOneDescriptor) {
    const std::string stream = Descriptor(4, GnuQueryHit, 3000) + Descriptor(5, GnuPing, 0);
    GnuDescriptorFramer framer;
    int count = 0;
    for (char c : stream) {
        framer.Feed(std::string_view(&c, 1));
        // Draining after each byte keeps the buffer at 3,023 bytes or fewer, the size of the
        // larger descriptor.
        while (framer.Next())
            ++count;
        EXPECT_LE(framer.Buffered(), GnuHeaderSize + 3000);
    }
    EXPECT_EQ(count, 2);
}

TEST(GnuDescriptorFramer, LargestPayloadPassesOneMoreIsBad) {
    const std::string largest = Descriptor(6, GnuQueryHit, GnuMaxPayload);
    GnuDescriptorFramer framer;
    framer.Feed(largest);
    EXPECT_EQ(framer.Next(), largest);
    EXPECT_FALSE(framer.Bad());

    // A whole descriptor before the bad header still comes out; nothing after it.
    const std::string before = Descriptor(7, GnuPing, 0);
    framer.Feed(before + HeaderAnnouncing(GnuMaxPayload + 1) + std::string(100, 'z'));
    EXPECT_EQ(framer.Next(), before);
    EXPECT_FALSE(framer.Next());
    EXPECT_TRUE(framer.Bad());
    EXPECT_EQ(framer.Buffered(), 0u);
    // Bytes fed in the bad state are dropped and not stored, so a broken stream cannot grow the
    // buffer.
    framer.Feed(Descriptor(8, GnuPing, 0));
    EXPECT_FALSE(framer.Next());
    EXPECT_EQ(framer.Buffered(), 0u);

    framer.Clear();
    EXPECT_FALSE(framer.Bad());
    framer.Feed(before);
    EXPECT_EQ(framer.Next(), before);
}

TEST(GnuDescriptorFramer, BadAsSoonAsTheHeaderIsComplete) {
    GnuDescriptorFramer framer;
    const std::string header = HeaderAnnouncing(0xffffffff);
    // Byte 23 is the highest byte of the length, so after 22 bytes the length is still open and
    // nothing may be judged.
    framer.Feed(std::string_view(header).substr(0, 22));
    EXPECT_FALSE(framer.Next());
    EXPECT_FALSE(framer.Bad());
    framer.Feed(std::string_view(header).substr(22));
    EXPECT_FALSE(framer.Next());
    EXPECT_TRUE(framer.Bad());
}
