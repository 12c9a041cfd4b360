#include "vorp/DataVORP.h"

#include "core/Branches.h"
#include "vorp/VORPNodeLst.h"

TDataVORP::TDataVORP() {
    Persistent = true;
    Tag = 27;
}

// Only the node list is saved: whatever tag stands here, its record is the node list's.
void TDataVORP::LoadChild(TextFile& f, uint8_t /*tag*/) {
    LoadBranch(this, Branches.vorpNodes, f);
}
