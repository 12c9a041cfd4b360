/*
 * Builds the branch node with its fixed settings and hands the loading of children to
 * LoadFixedBranch.
 */
#include "gnutella/DataSystem.h"

#include "core/Branches.h"

TDataSystem::TDataSystem() {
    Persistent = true;
    Tag = 22;
    ImageIndex = 9;
}

void TDataSystem::LoadChild(TextFile& f, uint8_t tag) {
    LoadFixedBranch(*this, tag, f);
}
