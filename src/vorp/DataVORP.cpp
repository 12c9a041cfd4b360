#include "vorp/DataVORP.h"

#include "core/Branches.h"
#include "vorp/VORPNodeLst.h"

TDataVORP::TDataVORP() {
    Persistent = true;
    Tag = 27;
}

void TDataVORP::LoadChild(TextFile& f, uint8_t tag) {
    if (tag == 30) LoadBranch(this, Branches.vorpNodes, f);
}
