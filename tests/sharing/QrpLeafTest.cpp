// Query routing as a leaf: our node dials a scripted ultrapeer, which decodes the keyword
// table that we send and looks words up in it.
#include "LoopbackNode.h"

#include "core/Format.h"
#include "gnutella/ConnectionOutgoing.h"
#include "gnutella/DataNetwork.h"
#include "gnutella/HandshakeBlock.h"
#include "gnutella/QrpTable.h"
#include "platform/TcpServer.h"

#include <gtest/gtest.h>

namespace {
// Plays the ultrapeer's end of a Gnutella connection and checks the query routing table that a
// leaf sends over it. The fixture listens on a loopback address of its own, Connect goes through
// the handshake and marks where the descriptor stream starts, and TakeTableMessages applies newly
// arrived route-table messages to the receiver, whose table the tests then query. Connect has to
// come first, since the socket and streamStart are set during it. Time is moved with SetNow, so
// the one-minute limit costs no real waiting.
constexpr const char* UltrapeerAddress = "127.0.0.9";

class QrpLeafTest : public LoopbackNodeTest {
protected:
    QrpLeafTest() {
        responding = true;
        routing = true;
        AddFile("The Beatles - Yesterday.mp3", 100);
        AddFile("Led Zeppelin/Kashmir (live).ogg", 100);
        server.onAccept = [this](std::unique_ptr<TcpSocket> socket) {
            peer = std::move(socket);
            peer->onRead = [this] {
                char buffer[8192];
                while (std::size_t n = peer->Receive(buffer, sizeof buffer))
                    received.append(buffer, n);
            };
        };
        // The listening socket takes its address from the bind address in force, so that is
        // switched for Listen and put back before our node dials.
        SetBindAddress(UltrapeerAddress);
        EXPECT_TRUE(server.Listen(0));
        SetBindAddress("127.0.0.1");
    }

    ~QrpLeafTest() override {
        // This body runs before the base destructor, so the connection goes while the node's lists
        // still stand.
        delete connection;
        peer.reset();
    }

    // Our node dials; the peer answers with its X-Ultrapeer header.
    void Connect(bool ultrapeer) {
        connection = new tConnectionOutgoing;
        connection->Open(PadAddress(UltrapeerAddress), server.ServerPort());
        ASSERT_TRUE(
            WaitUntil([&] { return received.find("\r\n\r\n") != std::string::npos; }, PeerWaitMs));
        connectBlock = received.substr(0, received.find("\r\n\r\n") + 4);
        peer->SendText(std::string("GNUTELLA/0.6 200 OK\r\nUser-Agent: gtk-gnutella/1.2.3\r\n") +
                       "X-Ultrapeer: " + (ultrapeer ? "True" : "False") + "\r\n\r\n");
        ASSERT_TRUE(
            WaitUntil([&] { return connection->State == ConnectionState::Connected; }, PeerWaitMs));
        // The state can change before the last bytes have crossed the loopback, so the arrival of
        // the final block is awaited separately.
        ASSERT_TRUE(
            WaitUntil([&] { return received.size() >= connectBlock.size() + FinalOkBlock.size(); },
                      PeerWaitMs));
        ASSERT_EQ(received.substr(connectBlock.size(), FinalOkBlock.size()), FinalOkBlock);
        streamStart = connectBlock.size() + FinalOkBlock.size();
    }

    // Runs the leaf once, then waits for the pong of a ping of its own: what was sent before
    // it has arrived. Then
    // the route-table descriptors not seen before go to the receiver; their variants.
    std::vector<int> TakeTableMessages() {
        QrpLeaf.Run();
        const TGuid ping = NewGuid();
        peer->SendText(BuildDescriptor(ping, GnuPing, 1, 0, ""));
        std::vector<std::string> descriptors;
        EXPECT_TRUE(WaitUntil(
            [&] {
                // Each poll frames the whole stream from its start again, so what the previous
                // poll collected has to go.
                descriptors.clear();
                GnuDescriptorFramer framer;
                framer.Feed(std::string_view(received).substr(streamStart));
                bool ponged = false;
                while (const auto d = framer.Next()) {
                    descriptors.emplace_back(*d);
                    // A pong repeats the id of its ping, which tells it from the answers to
                    // earlier calls.
                    ponged = ponged || ParseGnuHeader(*d)->id == ping;
                }
                return ponged;
            },
            PeerWaitMs));
        std::vector<int> variants;
        // The count in taken covers descriptors of every type, pongs too, so it can serve as an
        // index into the freshly framed list.
        for (std::size_t i = taken; i < descriptors.size(); ++i) {
            const GnuHeader header = *ParseGnuHeader(descriptors[i]);
            if (header.payloadType != GnuRouteTable) continue;
            EXPECT_EQ(header.ttl, 1);
            EXPECT_EQ(header.hops, 0);
            const std::string_view payload = std::string_view(descriptors[i]).substr(GnuHeaderSize);
            variants.push_back(uint8_t(payload[0]));
            // Messages are applied in the order of arrival, because a patch changes the table that
            // stands before it.
            EXPECT_TRUE(receiver.Apply(payload));
        }
        taken = descriptors.size();
        return variants;
    }

    bool Hits(std::string_view word) const {
        return receiver.HasTable() && receiver.Table().ContainsWord(word);
    }

    TcpServer server;
    std::unique_ptr<TcpSocket> peer;
    tConnectionOutgoing* connection = nullptr;
    std::string received, connectBlock;
    std::size_t streamStart = 0;
    std::size_t taken = 0;
    QrpReceiver receiver;
};
} // namespace

TEST_F(QrpLeafTest, AnUltrapeerGetsATableWhereLibraryWordsHitAndOthersMiss) {
    Connect(true);
    EXPECT_NE(connectBlock.find("\r\nX-Query-Routing: 0.2\r\n"), std::string::npos);
    const std::vector<int> variants = TakeTableMessages();
    ASSERT_GE(variants.size(), 2u);
    EXPECT_EQ(variants[0], QrpVariantReset);
    EXPECT_EQ(variants[1], QrpVariantPatch);
    ASSERT_TRUE(receiver.HasTable());
    for (const char* word : {"the", "beatles", "yesterday", "mp3", "kashmir", "live", "ogg"})
        EXPECT_TRUE(Hits(word)) << word;
    // The directory "Led Zeppelin" adds no word to the table: the file name alone counts, and the
    // brackets around "live" do not keep that word from hitting.
    for (const char* word : {"zeppelin", "mozart", "requiem", "symphony", "flac"})
        EXPECT_FALSE(Hits(word)) << word;
    EXPECT_TRUE(receiver.Table().MatchesQuery("Beatles Yesterday"));
    EXPECT_FALSE(receiver.Table().MatchesQuery("beatles requiem"));
    EXPECT_TRUE(TakeTableMessages().empty()) << "nothing new: nothing sent";
}

TEST_F(QrpLeafTest, APeerThatIsNoUltrapeerGetsNoTable) {
    Connect(false);
    EXPECT_TRUE(TakeTableMessages().empty());
}

TEST_F(QrpLeafTest, NewWordsGoOutAsAPatchAtMostOnceAMinute) {
    Connect(true);
    ASSERT_FALSE(TakeTableMessages().empty());
    AddFile("Mozart Requiem.flac", 100);
    EXPECT_TRUE(TakeTableMessages().empty()) << "within the minute";

    SetNow(Now() + 61 * Clock::OneSecond);
    const std::vector<int> variants = TakeTableMessages();
    ASSERT_FALSE(variants.empty());
    // The number of patches is left open, so the expected list takes its length from the answer.
    EXPECT_EQ(variants, std::vector<int>(variants.size(), QrpVariantPatch)) << "no RESET";
    EXPECT_TRUE(Hits("mozart"));
    // An old word still hits, so the patch was laid over the table already there.
    EXPECT_TRUE(Hits("beatles"));

    // In Stealth mode nothing is answered, so the table asks for nothing.
    Branches.network->StealthMode = true;
    SetNow(Now() + 61 * Clock::OneSecond);
    ASSERT_FALSE(TakeTableMessages().empty());
    // A message has to empty the table, since the receiver would otherwise keep the words of the
    // last one.
    EXPECT_EQ(receiver.Table().CountPresent(), 0u);
}
