#include "gnutella/DataSystem.h"

#include "core/Branches.h"
#include "gnutella/DataGnutella.h"
#include "gnutella/Statistic.h"
#include "sharing/RecentFileLst.h"
#include "vorp/DataVORP.h"
#include "web/RemoteSetting.h"

TDataSystem::TDataSystem() {
    Persistent = true;
    Tag = 22;
    ImageIndex = 9;
}

void TDataSystem::LoadChild(TextFile& f, uint8_t tag) {
    switch (tag) {
    case 10:
        LoadBranch(this, Branches.remoteSettings, f);
        break;
    case 16:
        LoadBranch(this, Branches.statistics, f);
        break;
    case 17:
        LoadBranch(this, Branches.recentFiles, f);
        break;
    case 27:
        LoadBranch(this, Branches.vorp, f);
        break;
    case 32:
        LoadBranch(this, Branches.gnutella, f);
        break;
    default:
        break;
    }
}
