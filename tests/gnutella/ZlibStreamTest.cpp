/*
 * Compresses known text and feeds it to the inflater whole, in pieces and damaged, to check that
 * output, limits and end states don't depend on how the bytes arrive. Feed queues compressed
 * bytes, and Inflate appends at most the given number of bytes to a string and returns how many it
 * added. Drain repeats that call until one falls short, which means nothing more can be had for
 * now. The inflater keeps its state between feeds, so the pieces must go to the same object in
 * order.
 */
#include "gnutella/ZlibStream.h"

#include <gtest/gtest.h>

namespace {
// The repeated word makes the text shrink when compressed, while the changing numbers keep it from
// being one plain repetition.
std::string Sample() {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "descriptor " + std::to_string(i * 7919) + " ";
    return text;
}

// Inflates everything queued, at most `limit` bytes a call, within a bounded number of calls.
std::string Drain(ZlibInflater& inflater, std::size_t limit) {
    std::string out;
    // The limit must be above 0: with 0 no call ever falls short, and the loop would run to its
    // cap.
    for (int calls = 0; calls < 100000; ++calls)
        if (inflater.Inflate(out, limit) < limit) break;
    return out;
}
} // namespace

TEST(ZlibStream, InflatesAStreamSplitAtEveryByte) {
    const std::string text = Sample();
    const std::string compressed = ZlibCompress(text);
    ASSERT_LT(compressed.size(), text.size());
    // Both ends are included, so one feed is empty at cut 0 and the other at the full size. In
    // between, the cut also falls inside the header and the checksum.
    for (std::size_t cut = 0; cut <= compressed.size(); ++cut) {
        ZlibInflater inflater;
        inflater.Feed(std::string_view(compressed).substr(0, cut));
        std::string out = Drain(inflater, 4096);
        inflater.Feed(std::string_view(compressed).substr(cut));
        out += Drain(inflater, 4096);
        EXPECT_EQ(out, text) << "cut at " << cut;
        EXPECT_TRUE(inflater.Finished());
        EXPECT_FALSE(inflater.Failed());
    }
}

TEST(ZlibStream, OneByteAtATime) {
    const std::string text = Sample();
    const std::string compressed = ZlibCompress(text);
    ZlibInflater inflater;
    std::string out;
    for (char c : compressed) {
        // The view points at the loop variable, so the byte must be taken in before the next turn.
        // One byte can release more than 7 bytes of text, hence a full Drain each time.
        inflater.Feed(std::string_view(&c, 1));
        out += Drain(inflater, 7);
    }
    EXPECT_EQ(out, text);
}

TEST(ZlibStream, OutputIsBoundedPerCall) {
    const std::string zeros(1 << 20, '\0');
    const std::string compressed = ZlibCompress(zeros);
    ZlibInflater inflater;
    inflater.Feed(compressed);
    std::string out;
    EXPECT_EQ(inflater.Inflate(out, 1000), 1000u);
    EXPECT_EQ(out.size(), 1000u);
    // A limit of 0 yields nothing and must not upset the stream. The remaining 1,047,576 zeros
    // then take 16 calls, the last one short.
    EXPECT_EQ(inflater.Inflate(out, 0), 0u);
    out += Drain(inflater, 65536);
    EXPECT_EQ(out, zeros);
    EXPECT_EQ(inflater.PendingInput(), 0u);
}

TEST(ZlibStream, SyncFlushMakesEverythingSoFarReadable) {
    ZlibDeflater deflater;
    ZlibInflater inflater;
    for (const std::string part : {"first part ", "second part ", "third"}) {
        std::string chunk;
        // The sync flush pushes out all the text so far without ending the stream. Each part can
        // be read at once, and the inflater is still not finished after the last.
        deflater.Deflate(part, chunk, ZlibFlush::Sync);
        inflater.Feed(chunk);
        EXPECT_EQ(Drain(inflater, 100), part);
    }
    EXPECT_FALSE(inflater.Finished());
}

TEST(ZlibStream, CorruptInputFails) {
    const std::string compressed = ZlibCompress(Sample());
    struct Case {
        const char* what;
        std::string input;
    };
    std::string flipped = compressed;
    flipped[compressed.size() / 2] ^= 0x55;
    std::string badChecksum = compressed;
    // The last byte belongs to the checksum that ends a zlib stream, so all the text inflates
    // before the error can show.
    badChecksum.back() ^= 1;
    const Case cases[] = {
        {"not zlib at all", "GNUTELLA/0.6 200 OK"},
        {"raw deflate without header", compressed.substr(2)},
        {"flipped byte", flipped},
        {"wrong checksum", badChecksum},
        {"bytes after the end", compressed + "x"},
    };
    for (const auto& c : cases) {
        ZlibInflater inflater;
        inflater.Feed(c.input);
        Drain(inflater, 1 << 16);
        // Drain ends at the first short call, so the second one gives the inflater another call in
        // which to meet the error.
        Drain(inflater, 1 << 16);
        EXPECT_TRUE(inflater.Failed()) << c.what;
        // A failure is final: further input brings no more output.
        inflater.Feed("more");
        std::string out;
        EXPECT_EQ(inflater.Inflate(out, 100), 0u) << c.what;
    }
}
