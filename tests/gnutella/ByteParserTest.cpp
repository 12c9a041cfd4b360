// The byte parser and the bounds of a read event, on connections without sockets: the
// rating bookkeeping, the ten-read bound, and random or mutated input in every state.
// Seeded, so that a failure repeats.
#include "NetworkFixture.h"
#include "gnutella/HandshakeBlock.h"
#include "gnutella/ZlibStream.h"

#include <random>

namespace {
// Feeds scripted connections with exact, random and mutated bytes, and checks their state, rating,
// buffer size and the descriptors they enqueue. Input goes in by two ways: ParseBytes hands bytes
// straight to the parser, while OnSocketRead takes them from the connection's input string under
// the limits of a read event. Enqueued descriptors gather in a queue that outlives a single
// connection, so tests that count them empty it first with TakeEnqueuedDescriptors.
constexpr std::size_t Chunk = tConnection::ReadChunk;
const std::string DeflateOk = "GNUTELLA/0.6 200 OK\r\nContent-Encoding: deflate\r\n\r\n";

// Source of test input: one generator feeds all the methods, so adding or moving a call changes
// everything drawn after it.
class Bytes {
public:
    explicit Bytes(uint32_t seed) : random_(seed) {}
    // Gives 0 to n - 1. n must be at least 1, because 0 - 1 wraps round to the largest size.
    std::size_t Below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }
    std::string Random(std::size_t size) {
        std::string out(size, '\0');
        for (char& c : out)
            c = char(Below(256));
        return out;
    }
    // Makes one to four edits: overwrite a byte, insert 1 to 8, or erase 1 to 16. An erasure can
    // empty the string, and the loop then stops, as Below(0) is not allowed.
    std::string Mutate(std::string s) {
        for (int edits = 1 + int(Below(4)); edits > 0 && !s.empty(); --edits) {
            const std::size_t at = Below(s.size());
            switch (Below(3)) {
            case 0:
                s[at] = char(Below(256));
                break;
            case 1:
                s.insert(at, Random(1 + Below(8)));
                break;
            default:
                // A count that reaches past the end is cut off by erase, so no check is needed
                // here.
                s.erase(at, 1 + Below(16));
                break;
            }
        }
        return s;
    }

private:
    std::mt19937 random_;
};

// Three well-formed descriptors of different types and lengths; the payload of the query hit is
// mere filler.
std::string ValidStream() {
    return QueryDescriptor("abc def") + BuildDescriptor(NewGuid(), GnuPing, 1, 0, {}) +
           BuildDescriptor(NewGuid(), GnuQueryHit, 2, 1, std::string(300, 'r'));
}

using ByteParserTest = NetworkTest;

TEST_F(ByteParserTest, ReadEventTakesTenReadsAtMostAndEachExtraFullReadCosts10) {
    ScriptedConnection c;
    c.SetState(ConnectionState::Connected);
    // One descriptor fills one read exactly.
    const std::string full =
        BuildDescriptor(NewGuid(), GnuQuery, 1, 0, std::string(Chunk - GnuHeaderSize, 'q'));
    // Twelve full reads are two more than one event takes, so two must be left over.
    for (int i = 0; i < 12; ++i)
        c.input += full;
    // Drops what other tests or steps may have left in the queue, so that the counts below start
    // from zero.
    TakeEnqueuedDescriptors();

    c.OnSocketRead();
    EXPECT_EQ(c.input.size(), 2 * Chunk);
    EXPECT_EQ(TakeEnqueuedDescriptors().size(), 10u);
    // 110 kept through the first read, then +1 and -10 for each of nine extra reads.
    EXPECT_EQ(c.Rating, 110 - 10 - 8 * 9);
    EXPECT_EQ(c.State, ConnectionState::Connected);

    // The rating goes on from 28. The first read adds 1, the second adds 1 and takes 10 for being
    // an extra full read, which makes 20.
    c.OnSocketRead();
    EXPECT_TRUE(c.input.empty());
    EXPECT_EQ(c.Rating, 28 + 1 + 1 - 10);

    // Every ping costs a point; below 1 the connection closes.
    const std::string ping = BuildDescriptor(NewGuid(), GnuPing, 1, 0, {});
    // Nineteen pings bring the 20 down to 1, the lowest rating that keeps the connection. The
    // single ping after them makes it 0.
    for (int i = 0; i < 19; ++i)
        c.input += ping;
    c.OnSocketRead();
    EXPECT_EQ(c.Rating, 1);
    EXPECT_EQ(c.State, ConnectionState::Connected);
    c.input = ping;
    c.OnSocketRead();
    EXPECT_EQ(c.State, ConnectionState::Closed);
}

TEST_F(ByteParserTest, OversizedPayloadIsBadAndAnyByteBehindItCloses) {
    std::string header;
    // One byte above the largest payload allowed. Just the header is built, as the length in it is
    // enough for the verdict.
    AppendGnuHeader(header, {NewGuid(), GnuQuery, 1, 0, GnuMaxPayload + 1});
    const std::string query = QueryDescriptor("ok");
    struct Case {
        std::string bytes;
        ConnectionState expected;
        std::size_t queued;
    };
    // The header alone makes the connection Bad, and a query in front of it is still delivered.
    // One more byte behind it closes the connection.
    const Case cases[] = {
        {header, ConnectionState::Bad, 0},
        {query + header, ConnectionState::Bad, 1},
        {header + "x", ConnectionState::Closed, 0},
    };
    for (const Case& c : cases) {
        ScriptedConnection connection;
        connection.SetState(ConnectionState::Connected);
        TakeEnqueuedDescriptors();
        connection.ParseBytes(c.bytes);
        EXPECT_EQ(connection.State, c.expected) << c.bytes.size();
        EXPECT_EQ(TakeEnqueuedDescriptors().size(), c.queued);
    }
}

TEST_F(ByteParserTest, RandomBytesEndClosedOrBadInEveryState) {
    using enum ConnectionState;
    Bytes bytes(20260601);
    for (const ConnectionState start :
         {New, Connecting, HandshakeSent, AwaitingConfirm, Connected, Bad, Closed}) {
        for (int round = 0; round < 60; ++round) {
            ScriptedConnection c;
            c.SetState(start);
            std::string input = bytes.Random(2100 + bytes.Below(70000));
            while (!input.empty()) {
                // Pieces of 1 to 9000 bytes cut the input at arbitrary places, so a header or a
                // handshake line may be split anywhere.
                const std::size_t piece = 1 + bytes.Below(9000);
                c.ParseBytes(std::string_view(input).substr(0, piece));
                input.erase(0, piece);
                // Checked after each piece, since a buffer that grew in between could be empty
                // again at the end.
                ASSERT_LE(c.ReceiveStream.size(), MaxHandshakeBlock + 1);
            }
            EXPECT_TRUE(c.State == Closed || c.State == Bad)
                << ConnectionStateName(start) << " ended " << ConnectionStateName(c.State);
        }
    }
}

TEST_F(ByteParserTest, MutatedHandshakesAndStreamsStayBounded) {
    Bytes bytes(4242);
    // A 0.6 answer, a 0.4 answer and a compressed one, each followed by valid traffic, so that a
    // mutation may hit the handshake or the stream.
    const std::string answers[] = {
        "GNUTELLA/0.6 200 OK\r\nUser-Agent: x (y)\r\nRemote-IP: 10.0.0.5\r\n\r\n" + ValidStream(),
        std::string(Plain04OkBlock) + ValidStream(),
        DeflateOk + ZlibCompress(ValidStream()),
    };
    for (int round = 0; round < 600; ++round) {
        const std::string& answer = answers[round % 3];
        ScriptedConnection c;
        // The answer changes with round % 3 and the state with round % 2, so six rounds cover each
        // pairing once and 600 rounds cover it 100 times.
        c.SetState(round % 2 ? ConnectionState::HandshakeSent : ConnectionState::AwaitingConfirm);
        c.input = bytes.Mutate(answer);
        // Every event takes something while input remains and the state reads it.
        for (int event = 0; event < 50 && (!c.input.empty() || c.HasPendingInput()); ++event)
            c.OnSocketRead();
        // Whatever the edits did, nothing may stay unread, neither raw input nor bytes waiting to
        // be inflated.
        EXPECT_TRUE(c.input.empty());
        EXPECT_LE(c.ReceiveStream.size(), MaxHandshakeBlock + 1);
        EXPECT_FALSE(c.HasPendingInput());
        // An answer can carry a Remote-IP header, so the address is set back and no round depends
        // on the one before.
        root->ExternalAddress = "127.000.000.001";
    }
}

TEST_F(ByteParserTest, RandomCompressedStreamEndsClosedOrBad) {
    Bytes bytes(777);
    for (int round = 0; round < 200; ++round) {
        ScriptedConnection c;
        c.SetState(ConnectionState::HandshakeSent);
        // The handshake is left intact so that the connection gets as far as inflating; the random
        // bytes then fail as compressed data.
        c.input = DeflateOk + bytes.Random(1 + bytes.Below(20000));
        for (int event = 0; event < 50 && !c.input.empty(); ++event)
            c.OnSocketRead();
        EXPECT_TRUE(c.State == ConnectionState::Closed || c.State == ConnectionState::Bad)
            << ConnectionStateName(c.State);
    }
}

// A small compressed stream that inflates far beyond one read event is taken in bounded
// steps: the rest waits for the next event or the next "Connections" run.
TEST_F(ByteParserTest, InflatedBytesAreBoundedPerReadEvent) {
    ScriptedConnection c;
    c.SetState(ConnectionState::HandshakeSent);
    std::string plain;
    const std::string query = QueryDescriptor(std::string(1000, 'a'));
    // Whole queries are added until the size reaches 40 chunks, which makes the division at the
    // end of the test exact.
    while (plain.size() < 40 * Chunk)
        plain += query;
    c.input = DeflateOk + ZlibCompress(plain);
    // The compressed form fits into a single read. The limit on reads therefore cannot be what
    // holds the rest back.
    ASSERT_LT(c.input.size(), Chunk);
    TakeEnqueuedDescriptors();

    c.OnSocketRead();
    ASSERT_EQ(c.State, ConnectionState::Connected);
    EXPECT_TRUE(c.HasPendingInput());
    const std::size_t firstEvent = TakeEnqueuedDescriptors().size();
    // Inflated bytes count against the same ten chunks that bound a plain read event.
    EXPECT_LE(firstEvent * query.size(), 10 * Chunk);
    EXPECT_GT(firstEvent, 0u);

    std::size_t total = firstEvent;
    // KeepUp goes on with the pending bytes although no new input arrives. At ten chunks a run,
    // three runs would finish the rest; the bound of 20 stops a connection that makes no progress.
    for (int run = 0; run < 20 && c.HasPendingInput(); ++run) {
        PresentConnections->KeepUp();
        total += TakeEnqueuedDescriptors().size();
    }
    EXPECT_FALSE(c.HasPendingInput());
    // No query may be lost or delivered twice where one step ends and the next begins.
    EXPECT_EQ(total, plain.size() / query.size());
    EXPECT_EQ(c.State, ConnectionState::Connected);
}
} // namespace
