// Stand-in for the connection base of src/gnutella until the real one is in the tree: just
// enough of tConnection and tPresentConnections for the routing tests. Delete this file
// when src/gnutella/Connection.cpp arrives.
#include "gnutella/Connection.h"
#include "gnutella/GnuOwnDescriptors.h"

#include <algorithm>

tPresentConnections* PresentConnections = nullptr;

tConnection::tConnection() {
    if (PresentConnections) PresentConnections->Items.push_back(this);
}

tConnection::~tConnection() {
    if (!PresentConnections) return;
    auto& items = PresentConnections->Items;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
}

void tConnection::OnSocketRead() {}

void tConnection::SendPong(const TGuid& id, uint8_t ttl) {
    SendBuffer(BuildOwnPong(id, ttl));
}

void tConnection::SendPing() {
    SendBuffer(BuildPing());
}

void tConnection::SetState(ConnectionState state) {
    State = state;
}

tConnection* tPresentConnections::FindByAddress(std::string_view address) const {
    for (tConnection* connection : Items)
        if (connection->Address == address) return connection;
    return nullptr;
}
