/*
 * Keeps one keyword table for the library and sends each connected outgoing ultrapeer the
 * descriptors that lead from the table it last got to the current one. Run refreshes the table
 * first and then compares pointers, so a peer whose QrpSent is already the current table gets
 * nothing.
 */
#include "sharing/QrpLeaf.h"

#include "core/Branches.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "gnutella/Connection.h"
#include "gnutella/DataNetwork.h"
#include "gnutella/QrpTable.h"
#include "platform/Clock.h"
#include "sharing/SharedFileLst.h"

#include <algorithm>

tQrpLeaf QrpLeaf;

namespace {
bool WantsTable(const tConnection& c) {
    return c.State == ConnectionState::Connected && c.IsOutgoing() && c.PeerIsUltrapeer;
}

bool Stealth() {
    return Branches.network && Branches.network->StealthMode;
}
} // namespace

void tQrpLeaf::Reset() {
    *this = tQrpLeaf();
}

// In Stealth mode the table is empty: no query is answered then, so none is asked for.
void tQrpLeaf::RefreshTable() {
    const TSharedFileLst* library = Branches.library;
    const int64_t id = library ? library->CreationId : INT64_MIN;
    const uint64_t version = library ? library->LibraryVersion() : 0;
    const bool changed = id != libraryId_ || version != libraryVersion_ || Stealth() != stealth_;
    // The first table is built at once. A later change waits for RebuildSeconds since the last
    // build; the stored id and version stay as they were until then, so a later run still sees the
    // change.
    if (table_ && (!changed || Now() - builtAt_ < RebuildSeconds * Clock::OneSecond)) return;
    libraryId_ = id;
    libraryVersion_ = version;
    stealth_ = Stealth();
    builtAt_ = Now();
    auto table =
        std::make_shared<QrpTable>(library && !stealth_ ? library->KeywordTable() : QrpTable());
    // An equal rebuild keeps the old pointer; a new one would make Run treat every peer as out of
    // date.
    if (!table_ || !(*table == *table_)) table_ = std::move(table);
}

void tQrpLeaf::Run() {
    if (ApplicationState != ApplicationStates::Running || !PresentConnections) return;
    const std::vector<tConnection*>& items = PresentConnections->Items;
    if (std::none_of(items.begin(), items.end(),
                     [](const tConnection* c) { return WantsTable(*c); }))
        return;
    RefreshTable();
    for (std::size_t i = 0; i < items.size(); ++i) {
        tConnection& connection = *items[i];
        if (!WantsTable(connection) || connection.QrpSent == table_) continue;
        for (const std::string& descriptor : QrpDescriptors(connection.QrpSent.get(), *table_))
            connection.SendBuffer(descriptor);
        connection.QrpSent = table_;
    }
}
