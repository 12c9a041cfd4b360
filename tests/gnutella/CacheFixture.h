#pragma once
// Fresh lists for the node cache and IP validation, put in the program-wide branches for
// the length of a test, and a save/load round trip through a memory stream.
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

constexpr int32_t EndMark = 777;

struct Saved {
    std::string key;
    std::string bytes;
};

// Writes a node as its parent would (tag, record) and an end mark, under a fresh key.
inline Saved Save(TData& node) {
    TextFile out;
    out.OpenWriteMemory();
    Saved saved;
    saved.key = TBaseData::NewKey();
    TBaseData::WriteTag(out, node.Tag);
    node.SaveToFile(out);
    TBaseData::WriteInteger(out, EndMark);
    out.Close();
    saved.bytes = out.TakeMemory();
    return saved;
}

// Reads it back; the end mark shows that the record was read exactly.
inline void Load(TData& node, const Saved& saved) {
    TextFile in;
    in.OpenReadMemory(saved.bytes);
    TBaseData::SetKey(saved.key);
    ASSERT_EQ(TBaseData::ReadTag(in), node.Tag);
    node.LoadFromFile(in);
    EXPECT_EQ(TBaseData::ReadInteger(in), EndMark);
}
