#include "gnutella/BlockedNodeLst.h"

tBlockedNodeLst::tBlockedNodeLst() {
    Persistent = true;
    Tag = 12;
}
