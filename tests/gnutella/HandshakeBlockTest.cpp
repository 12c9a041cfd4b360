/*
 * Checks the text blocks of the Gnutella handshake from both sides: the exact bytes that are sent,
 * and how received bytes are measured, parsed and read. Expected blocks are spelled out in full,
 * so a changed header order, spelling or line end fails a test. On the receiving side
 * ScanHandshake tells where a block ends, HandshakeBlock::Parse turns block text into a first line
 * and headers, and free functions such as RemoteIpOf take their answers from the parsed block. The
 * tests share no state and need no socket.
 */
#include "gnutella/HandshakeBlock.h"

#include <gtest/gtest.h>

TEST(HandshakeBlock, ConnectBlockBytes) {
    ConnectBlockFields fields;
    // One address goes out in two spellings: X-MY-ADDRESS carries the padded one and Listen-IP the
    // dotted one, both with listenPort appended.
    fields.ownPaddedAddress = "010.000.000.005";
    fields.ownDottedAddress = "10.0.0.5";
    fields.listenPort = 6346;
    fields.peerDottedAddress = "127.0.0.3";
    EXPECT_EQ(BuildConnectBlock(fields), "GNUTELLA CONNECT/0.6\r\n"
                                         "User-Agent: Vandrel 3.3\r\n"
                                         "X-Ultrapeer: False\r\n"
                                         "X-MY-ADDRESS: 010.000.000.005:6346\r\n"
                                         "Remote-IP: 127.0.0.3\r\n"
                                         "Accept-Encoding: deflate\r\n"
                                         "Listen-IP: 10.0.0.5:6346\r\n"
                                         "\r\n");
    // The header is left out unless this flag is set, and it then comes last, directly before the
    // blank line that ends the block.
    fields.queryRouting = true;
    const std::string routed = BuildConnectBlock(fields);
    EXPECT_TRUE(routed.ends_with("Listen-IP: 10.0.0.5:6346\r\nX-Query-Routing: 0.2\r\n\r\n"));
}

TEST(HandshakeBlock, AnswerBlocksBytes) {
    EXPECT_EQ(BuildIncomingOkBlock("127.0.0.2"), "GNUTELLA/0.6 200 OK\r\n"
                                                 "User-Agent: Vandrel 3.3\r\n"
                                                 "X-Ultrapeer: False\r\n"
                                                 "Accept-Encoding: deflate\r\n"
                                                 "Remote-IP: 127.0.0.2\r\n"
                                                 "\r\n");
    EXPECT_EQ(FinalOkBlock, "GNUTELLA/0.6 200 OK\r\n\r\n");
    // The 0.4 answer ends in two bare line feeds without carriage returns, so it is 11 + 2 = 13
    // bytes long, the length the scan test expects.
    EXPECT_EQ(Plain04OkBlock, "GNUTELLA OK\n\n");
}

TEST(HandshakeBlock, ScanFindsTheEndOfTheBlock) {
    const std::string ok = "GNUTELLA/0.6 200 OK\r\nUser-Agent: x\r\n\r\n";
    struct Case {
        const char* what;
        std::string received;
        bool plain04;
        HandshakeScanState state;
        std::size_t length;
    };
    // Four bytes short of the bound, so that adding the closing CR LF CR LF gives a block of
    // exactly MaxHandshakeBlock bytes.
    const std::string exact(MaxHandshakeBlock - 4, 'h');
    // A length is reported just for a complete block and leaves out the bytes behind it, which
    // belong to the descriptor stream. The bound includes the end mark: MaxHandshakeBlock bytes
    // without an end still ask for more, while an end that finishes at MaxHandshakeBlock + 1 is
    // TooLong although it has arrived.
    const Case cases[] = {
        {"empty", "", true, HandshakeScanState::NeedMore, 0},
        {"partial", ok.substr(0, ok.size() - 1), true, HandshakeScanState::NeedMore, 0},
        {"complete", ok, true, HandshakeScanState::Complete, ok.size()},
        {"descriptor bytes follow", ok + "\x01\x02\r\n\r\n", true, HandshakeScanState::Complete,
         ok.size()},
        {"LF only is not an end", "GNUTELLA/0.6 200 OK\n\n", true, HandshakeScanState::NeedMore, 0},
        {"0.4 answer", "GNUTELLA OK\n\n\x05", true, HandshakeScanState::Complete, 13},
        {"0.4 answer where not expected", "GNUTELLA OK\n\n", false, HandshakeScanState::NeedMore,
         0},
        {"exactly the bound", exact + "\r\n\r\n", false, HandshakeScanState::Complete,
         MaxHandshakeBlock},
        {"bound reached, still open", std::string(MaxHandshakeBlock, 'h'), false,
         HandshakeScanState::NeedMore, 0},
        {"one byte over", exact + "h\r\n\r\n", false, HandshakeScanState::TooLong, 0},
    };
    for (const auto& c : cases) {
        const HandshakeScan scan = ScanHandshake(c.received, c.plain04);
        EXPECT_EQ(scan.state, c.state) << c.what;
        EXPECT_EQ(scan.length, c.length) << c.what;
    }
    // The flag in the result says which kind of end was found, not what the caller allowed: a 0.6
    // block scanned with 0.4 answers permitted still reports false.
    EXPECT_TRUE(ScanHandshake("GNUTELLA OK\n\n", true).plain04);
    EXPECT_FALSE(ScanHandshake(ok, true).plain04);
}

TEST(HandshakeBlock, ParsesLinesAndHeaders) {
    // One block holds the irregular input together: padding around a value, a value continued on a
    // line that starts with a tab, a line without a colon, a line ended by LF alone and text after
    // the blank line.
    const auto block = HandshakeBlock::Parse("GNUTELLA/0.6 503 Full\r\n"
                                             "user-agent:   Peer/1.0  \r\n"
                                             "X-Try-Ultrapeers: 1.2.3.4:6346,\r\n"
                                             "\t5.6.7.8:6347\r\n"
                                             "garbage line without colon\r\n"
                                             "X-Empty:\n"
                                             "Upgrade: TLS/1.0\r\n"
                                             "\r\n"
                                             "After: the end\r\n");
    EXPECT_EQ(block.FirstLine(), "GNUTELLA/0.6 503 Full");
    EXPECT_FALSE(block.StatusOk());
    EXPECT_EQ(block.Header("USER-AGENT"), "Peer/1.0");
    EXPECT_EQ(block.Header("x-try-ultrapeers"), "1.2.3.4:6346, 5.6.7.8:6347");
    // A header with nothing after its colon is present with an empty value, which differs from the
    // empty optional returned for a missing header below.
    EXPECT_EQ(block.Header("X-Empty"), "");
    EXPECT_EQ(block.Header("Upgrade"), "TLS/1.0");
    EXPECT_FALSE(block.Header("After"));
    EXPECT_FALSE(block.Header("garbage line without colon"));
}

TEST(HandshakeBlock, StatusLine) {
    EXPECT_TRUE(HandshakeBlock::Parse("GNUTELLA/0.6 200 OK\r\n\r\n").StatusOk());
    EXPECT_TRUE(HandshakeBlock::Parse("gnutella/0.6 200 ok\n\n").StatusOk());
    // Just the first line decides; a header value that reads like a good status must not turn a
    // refusal into a success.
    EXPECT_FALSE(HandshakeBlock::Parse("GNUTELLA/0.6 503 Busy\r\nX: 200 OK\r\n\r\n").StatusOk());
    EXPECT_FALSE(HandshakeBlock::Parse("").StatusOk());
}

TEST(HandshakeBlock, UserAgent) {
    struct Case {
        std::string block;
        std::string agent;
    };
    // The agent ends where a parenthesis opens, and the space before it stays. An agent that
    // consists of a parenthesis gives an empty text; the fallback name is used when the header is
    // missing.
    const Case cases[] = {
        {"GNUTELLA/0.6 200 OK\r\nUser-Agent: gtk-gnutella/1.2.3 (2023-05-01)\r\n\r\n",
         "gtk-gnutella/1.2.3 "},
        {"GNUTELLA/0.6 200 OK\r\nUser-Agent: Vandrel 3.3\r\n\r\n", "Vandrel 3.3"},
        {"GNUTELLA/0.6 200 OK\r\nuser-agent:Plain\r\n\r\n", "Plain"},
        {"GNUTELLA/0.6 200 OK\r\nUser-Agent: (only parens)\r\n\r\n", ""},
        {"GNUTELLA/0.6 200 OK\r\n\r\n", std::string(UnknownAgent06)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserAgentOf(HandshakeBlock::Parse(c.block), UnknownAgent06), c.agent) << c.block;
}

TEST(HandshakeBlock, RemoteIpEncodingAndUltrapeer) {
    // The port behind the address is dropped, and deflate is found as one entry of a
    // comma-separated list in either case. The next block shows that a longer word, deflated, does
    // not match.
    const auto block = HandshakeBlock::Parse("GNUTELLA/0.6 200 OK\r\n"
                                             "Remote-IP: 10.0.0.5:4321\r\n"
                                             "Content-Encoding: gzip, DEFLATE\r\n"
                                             "X-Ultrapeer: true\r\n\r\n");
    EXPECT_EQ(RemoteIpOf(block), "10.0.0.5");
    EXPECT_TRUE(IsDeflateEncoded(block));
    EXPECT_TRUE(IsUltrapeer(block));

    const auto plain = HandshakeBlock::Parse("GNUTELLA/0.6 200 OK\r\n"
                                             "remote-ip: 1.2.3.4\r\n"
                                             "Content-Encoding: deflated\r\n"
                                             "X-Ultrapeer: False\r\n\r\n");
    EXPECT_EQ(RemoteIpOf(plain), "1.2.3.4");
    EXPECT_FALSE(IsDeflateEncoded(plain));
    EXPECT_FALSE(IsUltrapeer(plain));

    const auto none = HandshakeBlock::Parse("GNUTELLA/0.6 200 OK\r\n\r\n");
    EXPECT_FALSE(RemoteIpOf(none));
    EXPECT_FALSE(IsDeflateEncoded(none));
    EXPECT_FALSE(IsUltrapeer(none));
}

TEST(HandshakeBlock, TryAddressesToleratesGarbage) {
    const auto block = HandshakeBlock::Parse(
        "GNUTELLA/0.6 503 Full\r\n"
        "X-Try-Ultrapeers: 1.2.3.4:6346,  5.6.7.8:6347 ,,garbage, 9.9.9.9, 1.2.3:5, "
        "256.1.1.1:80, 1.2.3.4:0, 1.2.3.4:65536, [::1]:6346, 1.2.3.4.5:6346, 1.2.3.4:63x, "
        "010.000.000.005:6348\r\n"
        "X-Try: 11.12.13.14:1\r\n"
        "X-Try-Ultrapeers: 127.0.0.2:65535\r\n\r\n");
    // The order is by header name, not by position: both X-Try-Ultrapeers lines come first, and
    // the X-Try address follows them although it stands between them in the block.
    const std::vector<TryAddress> expected = {
        {"1.2.3.4", 6346},    {"5.6.7.8", 6347},  {"10.0.0.5", 6348},
        {"127.0.0.2", 65535}, {"11.12.13.14", 1},
    };
    EXPECT_EQ(TryAddressesOf(block), expected);
    EXPECT_TRUE(TryAddressesOf(HandshakeBlock::Parse("GNUTELLA/0.6 200 OK\r\n\r\n")).empty());
}
