/*
 * Holds the program's one table of pointers to the fixed branches and clears those that would
 * dangle when part of the tree goes. ForgetWithin passes each pointer to Forget, which asks
 * IsWithin to climb the Parent links from the branch towards the root. It must therefore run while
 * the subtree is still alive and linked, as LoadBranch does just before its delete. The table owns
 * nothing: clearing a pointer deletes no node.
 */
#include "core/Branches.h"

#include "core/BranchClasses.h"

FixedBranches Branches;

namespace {
// A node counts as within itself, and a null node is within nothing. The cost is the depth of the
// node, not the size of the subtree.
bool IsWithin(const TData* node, const TData* subtree) {
    for (; node; node = node->Parent)
        if (node == subtree) return true;
    return false;
}

// The cast to TData needs the full class of each branch, which is why BranchClasses.h is included.
template <class T> void Forget(T*& ref, const TData* subtree) {
    if (ref && IsWithin(static_cast<const TData*>(ref), subtree)) ref = nullptr;
}
} // namespace

// Needs one line for each pointer in FixedBranches; a field left out would keep pointing at a
// deleted node. The order is free, since clearing a pointer changes no Parent link.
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

// Lists every pointer but root. Missing branches stay in the list as null, so callers must test
// each one. The result is a snapshot that ForgetWithin does not update.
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
