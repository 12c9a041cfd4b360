#pragma once
// Fresh lists for the node cache and IP validation, put in the program-wide branches for
// the length of a test, and a save/load round trip through a memory stream.
#include "RecordRoundTrip.h"
#include "core/Branches.h"
#include "gnutella/BlockedNodeLst.h"
#include "gnutella/NodeLst.h"
#include "gnutella/SpoofNodes.h"
#include "gnutella/ValidateIPLst.h"
#include "web/DataVandrel.h"
#include "web/RemoteSetting.h"

#include <gtest/gtest.h>

#include <string>

struct CacheBranches {
    TDataVandrel root;
    TNodeLst nodes;
    tBlockedNodeLst blocked;
    tValidateIPLst verdicts;
    TRemoteSettingLst settings;
    FixedBranches saved = Branches;

    CacheBranches() {
        Branches.root = &root;
        Branches.nodes = &nodes;
        Branches.blockedNodes = &blocked;
        Branches.validateIPs = &verdicts;
        Branches.remoteSettings = &settings;
        SpoofNodes.LoadSpoofRanges();
    }
    ~CacheBranches() {
        Branches = saved;
        SpoofNodes.LoadSpoofRanges();
    }
};
