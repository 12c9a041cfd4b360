// Random and mutated input for every wire parser: they must stay inside their input,
// keep their bounds and never hang. Seeded, so a failure repeats.
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuPayloads.h"
#include "gnutella/HandshakeBlock.h"
#include "gnutella/QrpTable.h"
#include "gnutella/ZlibStream.h"

#include <gtest/gtest.h>

#include <random>

namespace {
// Inputs tried by each test. More rounds search further but don't change the earlier inputs.
constexpr int Rounds = 3000;

// Every random choice draws from one generator, so an input depends on all the draws before it.
// Adding or reordering a call changes everything that follows under the same seed. The standard
// fixes the generator's numbers but not how the distribution maps them, so another standard
// library may give other inputs.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : random_(seed) {}

    // Gives 0 to n - 1. n must be at least 1, since the distribution is undefined for an upper
    // bound below the lower one.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string RandomBytes(int maxSize) {
        std::string out(std::size_t(Below(maxSize + 1)), '\0');
        for (char& c : out)
            c = char(Below(256));
        return out;
    }

    // A few flips, insertions, deletions, truncations or copied slices.
    std::string Mutate(std::string s) {
        const int edits = 1 + Below(4);
        for (int e = 0; e < edits; ++e) {
            // Worked out afresh for every edit, because the one before may have shortened or
            // emptied the string. It never exceeds the size, which insert and erase require.
            const std::size_t pos = s.empty() ? 0 : std::size_t(Below(int(s.size())));
            switch (Below(5)) {
            case 0:
                if (!s.empty()) s[pos] = char(Below(256));
                break;
            case 1:
                s.insert(pos, RandomBytes(8));
                break;
            case 2:
                // Takes 0 to 15 bytes; erase itself stops at the end of the string.
                s.erase(pos, std::size_t(Below(16)));
                break;
            case 3:
                // Cuts off everything from pos on, as when a message breaks off in the middle.
                s.resize(pos);
                break;
            default:
                // The slice may start right at the end, which is allowed and yields nothing.
                // Otherwise up to 32 bytes are repeated elsewhere, which can put valid-looking
                // fields in the wrong place.
                s.insert(pos, s.substr(std::size_t(Below(int(s.size()) + 1)), 32));
                break;
            }
        }
        return s;
    }

    // About one input in eight is pure noise of up to 300 bytes. The others start from a valid
    // sample, so that many get past the first checks and reach the deeper parsing. The list of
    // samples must not be empty.
    std::string From(const std::vector<std::string>& samples) {
        if (Below(8) == 0) return RandomBytes(300);
        return Mutate(samples[std::size_t(Below(int(samples.size())))]);
    }

private:
    std::mt19937 random_;
};

// An empty part passes wherever it points, since a default string_view has no address inside the
// input.
bool Inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

std::vector<std::string> PayloadSamples() {
    TGuid servent{};
    const GnuHitFile files[] = {{1, 5000, "one.mp3"}, {2, 70000, "two words.ogg"}};
    std::string withSha1 = BuildQueryHitPayload(6346, {1, 2, 3, 4}, 512, files, servent);
    // The offset leads to the gap between the two zero bytes that end the first result: 11 bytes
    // of header, 8 of index and size, then the 7 letters of one.mp3 with the first zero byte.
    // Renaming that file moves the gap.
    withSha1.insert(11 + 8 + 8, "urn:sha1:PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB\x1c\xc3\x82X");
    return {BuildQueryHitPayload(6346, {1, 2, 3, 4}, 512, files, servent), withSha1,
            BuildPongPayload({6346, {1, 2, 3, 4}, 10, 2000}), BuildQueryPayload("some query"),
            BuildPushPayload({servent, 3, {5, 6, 7, 8}, 80})};
}
} // namespace

TEST(WireFuzz, PayloadParsersStayInsideTheirInput) {
    Mutator mutator(1);
    const auto samples = PayloadSamples();
    for (int round = 0; round < Rounds; ++round) {
        const std::string payload = mutator.From(samples);
        // The results of these two are ignored: the calls have to come back without reading
        // outside the payload.
        ParsePongPayload(payload);
        ParsePushPayload(payload);
        if (const auto query = ParseQueryPayload(payload)) {
            ASSERT_TRUE(Inside(query->text, payload));
            ASSERT_LE(query->text.size(), GnuMaxQueryText);
        }
        const auto hit = ParseQueryHitPayload(payload);
        // Length alone decides whether there is a hit. Damage behind the header may cost results
        // but must not turn the whole payload down.
        ASSERT_EQ(hit.has_value(), payload.size() >= GnuHitHeaderSize);
        if (!hit) continue;
        // resultCount is what the payload claims, so a damaged one may yield fewer results but
        // never more.
        ASSERT_LE(hit->results.size(), hit->resultCount);
        for (const auto& r : hit->results) {
            ASSERT_TRUE(Inside(r.name, payload));
            ASSERT_TRUE(Inside(r.extension, payload));
            ASSERT_LE(r.name.size(), GnuMaxResultScan);
            // A SHA-1 has 20 bytes, or 160 bits, which makes 32 characters of base32 at 5 bits
            // each.
            if (const auto sha1 = Sha1FromExtension(r.extension)) {
                ASSERT_EQ(sha1->size(), 32u);
            }
        }
    }
}

TEST(WireFuzz, FramerKeepsItsBounds) {
    Mutator mutator(2);
    TGuid id{};
    const std::string stream = BuildDescriptor(id, GnuPing, 7, 0, "") +
                               BuildDescriptor(id, GnuQuery, 7, 0, BuildQueryPayload("abcd")) +
                               BuildDescriptor(id, GnuPong, 1, 0, std::string(14, 'p'));
    for (int round = 0; round < Rounds; ++round) {
        GnuDescriptorFramer framer;
        // Two copies of the three descriptors give the framer something to read after an early
        // edit. Mutate is used directly, so no round is pure noise.
        const std::string input = mutator.Mutate(stream + stream);
        std::size_t pos = 0;
        std::size_t handedOut = 0;
        while (pos < input.size()) {
            // Pieces of 1 to 64 bytes split headers and payloads at random places. The last piece
            // may reach past the end: substr shortens it, and pos then ends the loop.
            const std::size_t chunk = std::size_t(1 + mutator.Below(64));
            framer.Feed(std::string_view(input).substr(pos, chunk));
            pos += chunk;
            // All complete descriptors are taken out before more is fed. That is what the limit
            // below rests on: at most one unfinished descriptor plus the latest piece of 64 bytes
            // can be waiting.
            while (const auto d = framer.Next()) {
                const auto header = ParseGnuHeader(*d);
                ASSERT_TRUE(header);
                ASSERT_LE(header->payloadLength, GnuMaxPayload);
                ASSERT_EQ(d->size(), GnuHeaderSize + header->payloadLength);
                handedOut += d->size();
            }
            ASSERT_LE(framer.Buffered(), GnuHeaderSize + GnuMaxPayload + 64);
        }
        // As long as the framer accepts the stream, every byte has either been handed out or is
        // still buffered. For a stream it has rejected this sum isn't checked.
        if (!framer.Bad()) {
            ASSERT_EQ(handedOut + framer.Buffered(), input.size());
        }
    }
}

TEST(WireFuzz, HandshakeParsingKeepsItsBounds) {
    Mutator mutator(3);
    ConnectBlockFields fields{"001.002.003.004", "1.2.3.4", 6346, "5.6.7.8", true};
    const std::vector<std::string> samples = {
        BuildConnectBlock(fields), BuildIncomingOkBlock("9.9.9.9"), std::string(Plain04OkBlock),
        "GNUTELLA/0.6 503 Full\r\nX-Try-Ultrapeers: 1.2.3.4:6346, 5.6.7.8:1\r\n"
        "X-Try: 10.0.0.1:6346\r\nContent-Encoding: deflate\r\n\r\n"};
    for (int round = 0; round < Rounds; ++round) {
        const std::string input = mutator.From(samples);
        // Alternates the flag, so both ways of scanning meet damaged input.
        const HandshakeScan scan = ScanHandshake(input, round % 2 == 0);
        if (scan.state == HandshakeScanState::Complete) {
            ASSERT_LE(scan.length, input.size());
            ASSERT_LE(scan.length, MaxHandshakeBlock);
        }
        // Parsed whatever the scan said, so the parser and the functions reading its result also
        // face unfinished and oversized blocks.
        const auto block = HandshakeBlock::Parse(input);
        UserAgentOf(block, UnknownAgent06);
        RemoteIpOf(block);
        IsDeflateEncoded(block);
        IsUltrapeer(block);
        // Addresses offered by the other side must be usable: no port 0, and no text longer than
        // the 15 characters of a fully padded address.
        for (const auto& a : TryAddressesOf(block)) {
            ASSERT_NE(a.port, 0);
            ASSERT_LE(a.address.size(), 15u);
        }
    }
}

TEST(WireFuzz, InflaterAndQrpReceiverSurviveGarbage) {
    Mutator mutator(4);
    QrpTable table;
    table.AddFileName("fuzzing the route table.bin");
    // The patches lead from an empty table to one holding a single file name. The first of them
    // serves as the valid sample.
    const std::vector<std::string> patches = QrpPatchPayloads(QrpTable(), table);
    const std::vector<std::string> samples = {ZlibCompress(std::string(5000, 'a') + "tail"),
                                              patches[0]};
    for (int round = 0; round < Rounds; ++round) {
        const std::string input = mutator.From(samples);
        ZlibInflater inflater;
        inflater.Feed(input);
        std::string out;
        // The cap turns an inflater that never stops into an end after 1,000 calls. The undamaged
        // sample holds 5,004 bytes and needs ten: nine of 512 and a last one of 396, which is
        // short and ends the loop.
        for (int calls = 0; calls < 1000; ++calls) {
            const std::size_t before = out.size();
            const std::size_t produced = inflater.Inflate(out, 512);
            ASSERT_EQ(out.size(), before + produced);
            ASSERT_LE(produced, 512u);
            if (produced < 512) break;
        }
        QrpReceiver receiver;
        // The reset comes first so that the random input meets a receiver that has been prepared
        // for patches. Whatever the input then does, a table that exists must have the fixed size.
        receiver.Apply(QrpResetPayload());
        receiver.Apply(input);
        if (receiver.HasTable()) {
            ASSERT_EQ(receiver.Table().Size(), QrpTableSize);
        }
    }
}
