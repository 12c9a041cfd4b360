/*
 * Routes saved children by tag, 3 to the node cache and 12 to the blocked nodes; other tags load
 * nothing here.
 */
#include "gnutella/DataGnutella.h"

#include "core/Branches.h"
#include "gnutella/BlockedNodeLst.h"
#include "gnutella/NodeLst.h"

TDataGnutella::TDataGnutella() {
    Persistent = true;
    Tag = 32;
}

void TDataGnutella::LoadChild(TextFile& f, uint8_t tag) {
    switch (tag) {
    case 3:
        LoadBranch(this, Branches.nodes, f);
        break;
    case 12:
        LoadBranch(this, Branches.blockedNodes, f);
        break;
    default:
        break;
    }
}
