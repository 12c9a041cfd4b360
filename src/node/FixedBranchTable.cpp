// The fixed branch table: which branch hangs where, in which order, behind which tag.
#include "core/Branches.h"

#include "node/BranchClasses.h"

#include <vector>

FixedBranches Branches;

namespace {
// Climbs the Parent links, so a node counts as lying within itself, and a null node lies within
// nothing.
bool IsWithin(const TData* node, const TData* subtree) {
    for (; node; node = node->Parent)
        if (node == subtree) return true;
    return false;
}

// Clears one table entry when its branch is the subtree's root or hangs below it. The test reads
// the branch's Parent links, so it has to run while the branch is alive and still attached.
template <class T> void Forget(T*& ref, const TData* subtree) {
    if (ref && IsWithin(static_cast<const TData*>(ref), subtree)) ref = nullptr;
}

// Leaves a branch alone that is already in the table, such as one read from a data file, and
// otherwise makes an empty one under parent. Calling it again therefore adds no duplicate. The
// result serves as the parent for the next level.
template <class Branch> Branch* Ensure(Branch*& ref, TData* parent) {
    if (!ref) {
        ref = new Branch;
        parent->AddChild(ref);
    }
    return ref;
}

// Puts the given children first, in the given order, by exchanging nodes.
void Order(TData* parent, std::vector<TData*> wanted) {
    // The place moves along the list while nodes are exchanged into it. With children C A B and
    // wanted A B C, the first exchange gives A C B and the second A B C; C then already stands in
    // its place. Children that are not wanted end up behind the ones that are.
    TData* place = parent->FirstChild;
    for (TData* node : wanted) {
        if (!place) break;
        if (place != node) {
            TData* a = place;
            TData* b = node;
            parent->Swap(a, b);
        }
        place = node->Next;
    }
}

// The tag alone decides which table entry receives the branch. A tag without a case reads nothing
// from f here and leaves the table unchanged.
void LoadRootBranch(TData& root, uint8_t tag, TextFile& f) {
    switch (tag) {
    case 4:
        LoadBranch(&root, Branches.searches, f);
        break;
    case 5:
        LoadBranch(&root, Branches.downloads, f);
        break;
    case 8:
        LoadBranch(&root, Branches.shares, f);
        break;
    case 9:
        LoadBranch(&root, Branches.library, f);
        break;
    case 20:
        LoadBranch(&root, Branches.network, f);
        break;
    case 22:
        LoadBranch(&root, Branches.system, f);
        break;
    default:
        break;
    }
}

// Tags count per container: 11 means fileTypes under network, but has no case under root or
// system.
void LoadNetworkBranch(TData& network, uint8_t tag, TextFile& f) {
    switch (tag) {
    case 11:
        LoadBranch(&network, Branches.fileTypes, f);
        break;
    case 24:
        LoadBranch(&network, Branches.excludedFiles, f);
        break;
    case 25:
        LoadBranch(&network, Branches.recentDownloads, f);
        break;
    default:
        break;
    }
}

void LoadSystemBranch(TData& system, uint8_t tag, TextFile& f) {
    switch (tag) {
    case 10:
        LoadBranch(&system, Branches.remoteSettings, f);
        break;
    case 16:
        LoadBranch(&system, Branches.statistics, f);
        break;
    case 17:
        LoadBranch(&system, Branches.recentFiles, f);
        break;
    case 27:
        LoadBranch(&system, Branches.vorp, f);
        break;
    case 32:
        LoadBranch(&system, Branches.gnutella, f);
        break;
    default:
        break;
    }
}
} // namespace

// The new root enters the table at once, because LoadFixedBranch recognises it by comparing
// addresses with Branches.root.
TData* NewRootNode() {
    Branches.root = new TDataVandrel;
    return Branches.root;
}

// Picks the set of tags by the container's identity, not its type. The network and system entries
// must thus be in the table before the tags of their children arrive. Any other container is
// passed over without reading.
void LoadFixedBranch(TData& container, uint8_t tag, TextFile& f) {
    if (&container == Branches.root)
        LoadRootBranch(container, tag, f);
    else if (&container == Branches.network)
        LoadNetworkBranch(container, tag, f);
    else if (&container == Branches.system)
        LoadSystemBranch(container, tag, f);
}

// Makes whatever loading did not supply, then settles the order of the children. The node must
// really be a TDataVandrel, as the cast is unchecked. Parents come before their children, since
// each Ensure needs the parent it attaches to.
void CompleteFixedBranches(TData* rootNode) {
    FixedBranches& b = Branches;
    auto* root = static_cast<TDataVandrel*>(rootNode);
    b.root = root;
    Ensure(b.searches, root);
    Ensure(b.downloads, root);
    Ensure(b.shares, root);
    Ensure(b.library, root);
    TData* network = Ensure(b.network, root);
    Ensure(b.recentDownloads, network);
    Ensure(b.excludedFiles, network);
    Ensure(b.uploadChart, network);
    TData* system = Ensure(b.system, root);
    Ensure(b.statistics, system);
    Ensure(b.remoteSettings, system);
    Ensure(b.validateIPs, system);
    Ensure(b.recentFiles, system);
    Ensure(b.fileTypes, network);
    TData* vorp = Ensure(b.vorp, system);
    Ensure(b.vorpConnections, vorp);
    Ensure(b.vorpMessages, vorp);
    Ensure(b.vorpNodes, vorp);
    Ensure(b.vorpProtocols, vorp);
    TData* gnutella = Ensure(b.gnutella, system);
    Ensure(b.gnuMessages, gnutella);
    Ensure(b.gnuPings, gnutella);
    Ensure(b.gnuQueries, gnutella);
    Ensure(b.blockedNodes, gnutella);
    Ensure(b.nodes, gnutella);

    // Ordering waits until here because Order follows the nodes it is given and needs them
    // non-null. The order differs from that of creation: blockedNodes is made before nodes but
    // ends up after it.
    Order(root, {b.searches, b.downloads, b.shares, b.library, b.network, b.system});
    Order(network, {b.recentDownloads, b.excludedFiles, b.uploadChart, b.fileTypes});
    Order(system,
          {b.vorp, b.gnutella, b.remoteSettings, b.statistics, b.validateIPs, b.recentFiles});
    Order(vorp, {b.vorpNodes, b.vorpConnections, b.vorpMessages, b.vorpProtocols});
    Order(gnutella, {b.gnuMessages, b.gnuPings, b.gnuQueries, b.nodes, b.blockedNodes});
}

// To be called before the subtree is taken apart. Passing network, for example, clears network and
// also recentDownloads, excludedFiles, uploadChart and fileTypes while they hang below it. A
// branch added to the table needs a line here too, or its pointer would outlive the node.
void FixedBranches::ForgetWithin(const TData* subtree) {
    Forget(root, subtree);
    Forget(searches, subtree);
    Forget(downloads, subtree);
    Forget(shares, subtree);
    Forget(library, subtree);
    Forget(network, subtree);
    Forget(system, subtree);
    Forget(recentDownloads, subtree);
    Forget(excludedFiles, subtree);
    Forget(uploadChart, subtree);
    Forget(fileTypes, subtree);
    Forget(vorp, subtree);
    Forget(gnutella, subtree);
    Forget(remoteSettings, subtree);
    Forget(statistics, subtree);
    Forget(validateIPs, subtree);
    Forget(recentFiles, subtree);
    Forget(vorpNodes, subtree);
    Forget(vorpConnections, subtree);
    Forget(vorpMessages, subtree);
    Forget(vorpProtocols, subtree);
    Forget(gnuMessages, subtree);
    Forget(gnuPings, subtree);
    Forget(gnuQueries, subtree);
    Forget(nodes, subtree);
    Forget(blockedNodes, subtree);
}

// Pairs names with the current pointers, which are null for branches not made yet. The root is not
// among them.
std::vector<std::pair<const char*, const TData*>> FixedBranches::All() const {
    return {{"searches", searches},
            {"downloads", downloads},
            {"shares", shares},
            {"library", library},
            {"network", network},
            {"recentDownloads", recentDownloads},
            {"excludedFiles", excludedFiles},
            {"uploadChart", uploadChart},
            {"system", system},
            {"statistics", statistics},
            {"remoteSettings", remoteSettings},
            {"validateIPs", validateIPs},
            {"recentFiles", recentFiles},
            {"fileTypes", fileTypes},
            {"vorp", vorp},
            {"vorpConnections", vorpConnections},
            {"vorpMessages", vorpMessages},
            {"vorpNodes", vorpNodes},
            {"vorpProtocols", vorpProtocols},
            {"gnutella", gnutella},
            {"gnuMessages", gnuMessages},
            {"gnuPings", gnuPings},
            {"gnuQueries", gnuQueries},
            {"blockedNodes", blockedNodes},
            {"nodes", nodes}};
}
