#include "core/Format.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "gnutella/Connection.h"
#include "gnutella/ConnectionOutgoing.h"
#include "gnutella/Elapsed.h"
#include "gnutella/IncomingSocket.h"
#include "gnutella/NodeReports.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int IncomingLimit = 4;
constexpr int MaxConnected = 7;
// With this many connected or fewer, only the first four clean-up rules apply.
constexpr int FewConnected = 4;
// Below this many connected we dial.
constexpr int DialBelow = 6;
constexpr int ObjectBound = 75;
constexpr int ObjectBoundPerConnected = 10;
constexpr int64_t HandshakeTimeoutMs = 10000;
constexpr int64_t LongestConnectedMs = 60 * 60000;
constexpr int64_t SilenceMs = 20000;
constexpr int32_t ResultsGrace = 10;
// One accepted search result per this many milliseconds after the grace.
constexpr double MsPerResult = 10000.0;
// Well inside the 20 seconds of silence after which a busy node drops a connection.
constexpr int64_t KeepAliveMs = 10000;
} // namespace

int tPresentConnections::CountConnected() const {
    return int(std::count_if(Items.begin(), Items.end(), [](const tConnection* c) {
        return c->State == ConnectionState::Connected;
    }));
}

bool tPresentConnections::IncomingBelowLimit() const {
    const auto incoming = std::count_if(Items.begin(), Items.end(), [](const tConnection* c) {
        return c->GetDirection() == "Incoming";
    });
    return incoming < IncomingLimit;
}

namespace {
// Padded addresses of one length differ mostly in their last digits: the last character
// settles most mismatches, and one comparison of the whole the rest. Asked for every routed
// descriptor.
bool SameAddress(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           (a.empty() || (a.back() == b.back() && std::memcmp(a.data(), b.data(), a.size()) == 0));
}
} // namespace

tConnection* tPresentConnections::FindByAddress(std::string_view address) const {
    const auto found = std::find_if(Items.begin(), Items.end(), [&](const tConnection* c) {
        return SameAddress(c->Address, address);
    });
    return found == Items.end() ? nullptr : *found;
}

tConnection* tPresentConnections::FindByAddressRecord(const TAddressRecord& address) const {
    return FindByAddress(FormatAddressPadded(address));
}

// Both nodes dialling each other at once leave two connections, and each end sees its own
// first: freeing the later one at both ends would lose both. So both ends keep the one
// dialled by the lower address; the later one goes when that cannot decide (one direction
// twice, or one address for both ends).
const tConnection* tPresentConnections::SecondConnection(const tConnection& c) const {
    const tConnection* first = FindByAddress(c.Address);
    const tConnection* other = first;
    if (first == &c) {
        const auto later = std::find_if(Items.begin(), Items.end(), [&](const tConnection* o) {
            return o != &c && SameAddress(o->Address, c.Address);
        });
        if (later == Items.end()) return nullptr;
        other = *later;
    }
    const auto dialler = [](const tConnection& x) -> const std::string& {
        return x.IsOutgoing() ? x.OwnAddress : x.Address;
    };
    const tConnection& later = first == &c ? *other : c;
    if (c.IsOutgoing() == other->IsOutgoing() || dialler(c) == dialler(*other)) return &later;
    if (c.OwnAddress.empty() || other->OwnAddress.empty()) return nullptr;
    return dialler(c) < dialler(*other) ? other : &c;
}

// The first rule that speaks decides; none to keep the connection.
const char* tPresentConnections::FreeReason(const tConnection& c) const {
    const bool connected = c.State == ConnectionState::Connected;
    if (c.State == ConnectionState::Closed) return "closed";
    if (SecondConnection(c) == &c) return "a second connection to the node";
    const int count = CountConnected();
    if (count > MaxConnected) return "too many connections";
    if (!connected && MillisecondsSince(c.LastActivity) > HandshakeTimeoutMs)
        return "handshake timed out";
    if (count <= FewConnected) return nullptr;
    const int64_t since = MillisecondsSince(c.ConnectedSince);
    if (since > LongestConnectedMs) return "connected longest";
    if (!connected) return nullptr;
    if (MillisecondsSince(c.LastActivity) > SilenceMs) return "silent too long";
    return c.Results + ResultsGrace < double(since) / MsPerResult ? "too few results" : nullptr;
}

void tPresentConnections::CleanUp() {
    if (ApplicationState == ApplicationStates::Closing) return;
    for (std::size_t i = Items.size(); i-- > 0;) {
        if (i >= Items.size()) continue;
        tConnection* connection = Items[i];
        if (const char* reason = FreeReason(*connection)) {
            // Closed first only when connected: the node cache counts as before.
            if (connection->State == ConnectionState::Connected)
                connection->SetState(ConnectionState::Closed, reason);
            delete connection;
        }
    }
}

void tPresentConnections::CloseAll() {
    if (ApplicationState == ApplicationStates::Closing) return;
    FreeAll();
}

void tPresentConnections::FreeAll() {
    while (!Items.empty())
        delete Items.back();
}

void tPresentConnections::KeepUp() {
    if (ApplicationState == ApplicationStates::Closing) return;
    CleanUp();
    if (ApplicationState == ApplicationStates::Running) {
        TryNextNode();
        ServeConnected();
        if (PresentIncomingSockets) PresentIncomingSockets->ReapIdleSockets();
    }
    if (ApplicationState == ApplicationStates::Starting) CloseAll();
}

// At most one new attempt per run.
void tPresentConnections::TryNextNode() {
    const int connected = CountConnected();
    if (connected >= DialBelow ||
        int(Items.size()) >= ObjectBound - ObjectBoundPerConnected * connected)
        return;
    std::string address;
    int port = 0;
    if (!NodeHooks.nextNode || !NodeHooks.nextNode(address, port)) return;
    // A node dialled too recently is skipped this run: peers ban fast re-dials.
    const double now = Now();
    if (NodeHooks.dialAllowed && !NodeHooks.dialAllowed(address, now)) return;
    // A second object for a node we have a connection with would only linger, closed.
    if (FindByAddress(address)) return;
    auto* connection = new tConnectionOutgoing;
    try {
        connection->Open(address, port);
    } catch (...) {
        delete connection;
        return;
    }
    if (connection->State == ConnectionState::Connecting && NodeHooks.noteDial)
        NodeHooks.noteDial(address, now);
}

// Compressed input left over from a read event, and the keep-alive ping of a connection
// on which we have sent nothing for ten seconds.
void tPresentConnections::ServeConnected() {
    for (std::size_t i = 0; i < Items.size(); ++i) {
        tConnection* connection = Items[i];
        if (connection->State != ConnectionState::Connected) continue;
        if (connection->HasPendingInput()) connection->OnSocketRead();
        if (connection->State == ConnectionState::Connected &&
            MillisecondsSince(connection->LastSent) >= KeepAliveMs)
            connection->SendKeepAlive();
    }
}
