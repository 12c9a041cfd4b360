#pragma once
// One program-wide reference per fixed branch of the data tree, set while the tree is
// built and cleared when it is destroyed. The classes of the branches belong to the
// subsystems; the assembled node (src/node) defines the table of them: the functions
// declared here without a body in core.
#include "core/Data.h"

#include <utility>
#include <vector>

class TDataVandrel;
class TSearchLst;
class TDownloadLst;
class TShareLst;
class TSharedFileLst;
class TDataNetwork;
class TDataSystem;
class tRecentDownloadLst;
class tExcludeFileLst;
class tUploadChart;
class TFileTypeLst;
class TDataVORP;
class TDataGnutella;
class TRemoteSettingLst;
class TStatisticLst;
class tValidateIPLst;
class tRecentFileLst;
class TVORPNodeLst;
class TVORPConnectionLst;
class TVORPMessageLst;
class TVORPProtocolLst;
class tGnuMessageLst;
class tGnuPingLst;
class tGnuQueryLst;
class TNodeLst;
class tBlockedNodeLst;

struct FixedBranches {
    TDataVandrel* root = nullptr;
    TSearchLst* searches = nullptr;
    TDownloadLst* downloads = nullptr;
    TShareLst* shares = nullptr;
    TSharedFileLst* library = nullptr;
    TDataNetwork* network = nullptr;
    TDataSystem* system = nullptr;
    tRecentDownloadLst* recentDownloads = nullptr;
    tExcludeFileLst* excludedFiles = nullptr;
    tUploadChart* uploadChart = nullptr;
    TFileTypeLst* fileTypes = nullptr;
    TDataVORP* vorp = nullptr;
    TDataGnutella* gnutella = nullptr;
    TRemoteSettingLst* remoteSettings = nullptr;
    TStatisticLst* statistics = nullptr;
    tValidateIPLst* validateIPs = nullptr;
    tRecentFileLst* recentFiles = nullptr;
    TVORPNodeLst* vorpNodes = nullptr;
    TVORPConnectionLst* vorpConnections = nullptr;
    TVORPMessageLst* vorpMessages = nullptr;
    TVORPProtocolLst* vorpProtocols = nullptr;
    tGnuMessageLst* gnuMessages = nullptr;
    tGnuPingLst* gnuPings = nullptr;
    tGnuQueryLst* gnuQueries = nullptr;
    TNodeLst* nodes = nullptr;
    tBlockedNodeLst* blockedNodes = nullptr;

    // Every branch with its name, in creation order (none for a missing one).
    std::vector<std::pair<const char*, const TData*>> All() const;

    // Clears every reference to a node inside subtree (which is about to go).
    void ForgetWithin(const TData* subtree);
};

extern FixedBranches Branches;

// A new, empty product node as the root of a tree; Branches.root points at it.
TData* NewRootNode();

// Adds every fixed branch that the tree under root lacks and puts the branches in order.
void CompleteFixedBranches(TData* root);

// Loads the fixed branch that container holds behind tag, if it holds one there.
void LoadFixedBranch(TData& container, uint8_t tag, TextFile& f);

// Loads a fixed branch that the data file holds under parent. A repeated tag replaces
// the branch read before it, so the reference never points at a second copy.
template <class Branch> Branch* LoadBranch(TData* parent, Branch*& ref, TextFile& f) {
    if (ref) {
        TData* old = ref;
        Branches.ForgetWithin(old);
        delete old;
    }
    auto* branch = new Branch;
    ref = branch;
    parent->AddChild(branch);
    branch->LoadFromFile(f);
    return branch;
}
