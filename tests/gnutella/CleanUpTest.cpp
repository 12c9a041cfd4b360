// Which connections the clean-up frees, and when KeepUp dials, with connection objects
// that have no socket.
#include "NetworkFixture.h"

namespace {
// Builds lists of connections from short descriptions and checks which ones CleanUp leaves and
// when KeepUp dials another. A Fake gives state, ages, results and address; Build turns each into
// a ScriptedConnection, which joins PresentConnections as it is created. The tables then compare
// the remaining Items, in order, with the expected ones. One fixture serves a whole table, so each
// case ends with FreeAll, or its connections would count in the next.
struct Fake {
    ConnectionState state = ConnectionState::Connected;
    double activityAge = 0;  // seconds since LastActivity
    double connectedAge = 0; // seconds since ConnectedSince
    int results = 0;
    std::string address; // a distinct one when empty
};

struct CleanUpCase {
    const char* name;
    std::vector<Fake> connections;
    // Ascending, because the remaining connections are compared in list order.
    std::vector<int> kept; // indices into connections
};

// Default Fakes: connected, just active, without results, and each with an address of its own once
// built.
std::vector<Fake> Connected(int count) {
    return std::vector<Fake>(std::size_t(count));
}

// The list is taken by value, so the caller's list stays as it was and a case can be written in
// one expression.
std::vector<Fake> With(std::vector<Fake> list, int index, Fake changed) {
    list[std::size_t(index)] = changed;
    return list;
}

// Includes from but not to: Range(1, 5) gives 1, 2, 3, 4.
std::vector<int> Range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i)
        out.push_back(i);
    return out;
}

// Removes by value, not by position. The two agree for a Range that starts at 0, the way it is
// used here.
std::vector<int> Without(std::vector<int> list, int index) {
    std::erase(list, index);
    return list;
}

class CleanUpTest : public NetworkTest {
protected:
    // The returned pointers do not own anything: the objects belong to PresentConnections, and
    // CleanUp may free some of them.
    std::vector<ScriptedConnection*> Build(const std::vector<Fake>& specs) {
        std::vector<ScriptedConnection*> built;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            const Fake& spec = specs[i];
            auto* c = new ScriptedConnection;
            // Addresses must differ unless a case wants a duplicate, since a second connection to
            // the same address is freed by a rule of its own.
            c->Address =
                spec.address.empty() ? "010.000.001." + std::to_string(100 + i) : spec.address;
            c->SetState(spec.state);
            // The ages are set after the state, so that the values of the case hold whatever the
            // state change did to them.
            c->LastActivity = BaseTime - Seconds(spec.activityAge);
            c->ConnectedSince = BaseTime - Seconds(spec.connectedAge);
            c->Results = spec.results;
            built.push_back(c);
        }
        return built;
    }
};

TEST_F(CleanUpTest, FirstMatchingRuleDecides) {
    const Fake silent21{ConnectionState::Connected, 21, 0, 0, ""};
    const Fake idle100{ConnectionState::Connected, 0, 100, 0, ""};
    const Fake idle110{ConnectionState::Connected, 0, 110, 0, ""};
    // With 1000 results this one cannot fall to the rule about missing results, so its age alone
    // decides.
    const Fake hour{ConnectionState::Connected, 0, 3601, 1000, ""};
    // Neighbouring cases fix the limits from both sides. Without results, 100 s is kept and 110 s
    // is not; a handshake of 9 s is kept while 10.5 s and 11 s are not. Silence, missing results
    // and an hour's age cost a connection its place when five are connected, but not when four
    // are. Of two to one address the earlier stays, even if it is still in its handshake.
    const CleanUpCase cases[] = {
        {"seven connected are kept", Connected(7), Range(0, 7)},
        {"the newest above seven go", Connected(9), Range(0, 7)},
        {"silent 21 s with five peers", With(Connected(5), 2, silent21), Without(Range(0, 5), 2)},
        {"silent 21 s with four peers", With(Connected(4), 2, silent21), Range(0, 4)},
        {"100 s without results", With(Connected(5), 4, idle100), Range(0, 5)},
        {"110 s without results", With(Connected(5), 4, idle110), Range(0, 4)},
        {"110 s with one result",
         With(Connected(5), 4, {ConnectionState::Connected, 0, 110, 1, ""}), Range(0, 5)},
        {"110 s without results with four peers", With(Connected(4), 3, idle110), Range(0, 4)},
        {"an hour connected with five peers", With(Connected(5), 0, hour), Range(1, 5)},
        {"an hour connected with four peers", With(Connected(4), 0, hour), Range(0, 4)},
        {"the later of two to one address",
         {{ConnectionState::HandshakeSent, 0, 0, 0, "010.000.000.001"},
          {ConnectionState::Connected, 0, 0, 0, "010.000.000.001"}},
         {0}},
        {"closed", {{}, {ConnectionState::Closed, 0, 0, 0, ""}}, {0}},
        {"handshake over 10 s",
         {{ConnectionState::Connecting, 11, 0, 0, ""},
          {ConnectionState::HandshakeSent, 9, 0, 0, ""},
          {ConnectionState::Bad, 10.5, 0, 0, ""}},
         {1}},
    };
    for (const CleanUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ScriptedConnection*> built = Build(c.connections);
        PresentConnections->CleanUp();
        // After CleanUp the pointers to freed connections are stale, so just the kept ones are
        // picked out, and they are compared without being followed.
        std::vector<tConnection*> expected;
        for (int index : c.kept)
            expected.push_back(built[std::size_t(index)]);
        EXPECT_EQ(PresentConnections->Items, expected);
        // Empties the list so that the next case starts with its own connections alone.
        PresentConnections->FreeAll();
    }
}

// Two nodes that dial each other at once each hold an outgoing and an incoming connection to
// the other, their own first: both ends must keep the same one, or the link is lost.
TEST_F(CleanUpTest, BothEndsOfASimultaneousDialKeepTheConnectionOfTheLowerAddress) {
    const std::string low = "010.000.000.001", high = "010.000.000.002";
    struct End {
        const char* name;
        std::string own, peer;
        bool outgoingConnected;
        const char* kept; // "Outgoing", "Incoming" or "both"
    };
    const End ends[] = {
        {"the lower end keeps its own dial", low, high, true, "Outgoing"},
        {"the higher end keeps the peer's dial", high, low, true, "Incoming"},
        {"undecided while the own dial has no socket end", high, low, false, "both"},
    };
    for (const End& end : ends) {
        SCOPED_TRACE(end.name);
        // Created first, so it stands ahead of the incoming one in the list, and the expected list
        // below keeps that order.
        auto* outgoing = new ScriptedConnection("Outgoing");
        auto* incoming = new ScriptedConnection("Incoming");
        for (ScriptedConnection* c : {outgoing, incoming}) {
            c->Address = end.peer;
            c->OwnAddress = end.own;
            c->SetState(ConnectionState::Connected);
            c->LastActivity = c->ConnectedSince = BaseTime;
        }
        // Without its own address this dial gives nothing to compare, so neither connection may be
        // dropped yet.
        if (!end.outgoingConnected) {
            outgoing->OwnAddress.clear();
            outgoing->SetState(ConnectionState::Connecting);
        }
        PresentConnections->CleanUp();
        const std::string kept = end.kept;
        std::vector<tConnection*> expected;
        // Each test excludes just the opposite word, so "both" passes the two of them.
        if (kept != "Incoming") expected.push_back(outgoing);
        if (kept != "Outgoing") expected.push_back(incoming);
        EXPECT_EQ(PresentConnections->Items, expected);
        PresentConnections->FreeAll();
    }
}

TEST_F(CleanUpTest, NothingIsFreedWhileClosing) {
    // A closed connection is what CleanUp would free first in normal running, so its survival
    // shows that the state of the application comes before the rules.
    Build({{ConnectionState::Closed, 0, 0, 0, ""}});
    ApplicationState = ApplicationStates::Closing;
    PresentConnections->CleanUp();
    PresentConnections->CloseAll();
    PresentConnections->KeepUp();
    EXPECT_EQ(PresentConnections->Items.size(), 1u);
}

TEST_F(CleanUpTest, KeepUpDialsOnlyBelowTheObjectBound) {
    int picks = 0;
    // Counts how often a node is asked for. The loopback address keeps the dial on this machine.
    NodeHooks.nextNode = [&](std::string& address, int& port) {
        ++picks;
        address = "127.000.000.001";
        port = 9;
        return true;
    };
    struct Case {
        int connected, others;
        bool dials;
    };
    // With none connected the bound is 75 objects: 74 still dials and 75 does not. With five
    // connected it is 25: 5 + 19 dials and 5 + 20 does not. From six connected on there is no
    // dial, even with no other objects.
    const Case cases[] = {
        {0, 74, true}, {0, 75, false}, {5, 19, true}, {5, 20, false}, {6, 0, false}, {7, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.connected) + " connected, " + std::to_string(c.others));
        std::vector<Fake> specs = Connected(c.connected);
        // The added ones are connecting with an age of 0 s, too young to be freed as stale
        // handshakes, so the count stays as given.
        specs.resize(std::size_t(c.connected + c.others),
                     {ConnectionState::Connecting, 0, 0, 0, ""});
        Build(specs);
        picks = 0;
        PresentConnections->KeepUp();
        // One run picks at most one node, and at the bound it does not even ask for one.
        EXPECT_EQ(picks, c.dials ? 1 : 0);
        EXPECT_EQ(PresentConnections->Items.size(), specs.size() + (c.dials ? 1 : 0));
        PresentConnections->FreeAll();
    }
}

TEST_F(CleanUpTest, KeepUpDoesNotDialANodeItIsConnectedTo) {
    // The connected peer has the very address that the hook offers below, so the pick succeeds but
    // must lead to no dial.
    Build({{ConnectionState::Connected, 0, 0, 0, "127.000.000.001"}});
    NodeHooks.nextNode = [&](std::string& address, int& port) {
        address = "127.000.000.001";
        port = 9;
        return true;
    };
    PresentConnections->KeepUp();
    ASSERT_EQ(PresentConnections->Items.size(), 1u) << "no second, empty connection object";
    EXPECT_EQ(PresentConnections->Items[0]->State, ConnectionState::Connected);
}

// While the application is starting, KeepUp empties the list instead of tending it, healthy
// connections included.
TEST_F(CleanUpTest, KeepUpWhileStartingClosesEverything) {
    Build(Connected(3));
    ApplicationState = ApplicationStates::Starting;
    PresentConnections->KeepUp();
    EXPECT_TRUE(PresentConnections->Items.empty());
    EXPECT_EQ(periods.size(), 3u) << "each connected period is reported as it ends";
}
} // namespace
