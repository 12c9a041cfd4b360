#include "core/DPT_DataStructuur.h"

#include "core/BranchClasses.h"
#include "core/Branches.h"
#include "core/Globals.h"
#include "core/UserIO.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

const char* const tDPTDataStructuur::CorruptedMessage =
    "The datafile Vandrel.dat is corrupted.\rVandrel cannot start.\r\rA way of fixing the "
    "problem could be\rreinstalling Vandrel.";

namespace {
struct BusyFlag {
    bool& flag;
    explicit BusyFlag(bool& f) : flag(f) { flag = true; }
    ~BusyFlag() { flag = false; }
};

template <class Branch> Branch* Ensure(Branch*& ref, TData* parent) {
    if (!ref) {
        ref = new Branch;
        parent->AddChild(ref);
    }
    return ref;
}

// Puts the given children first, in the given order, by exchanging nodes.
void Order(TData* parent, std::vector<TData*> wanted) {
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

void SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
} // namespace

tDPTDataStructuur::tDPTDataStructuur(std::string home) : home_(std::move(home)) {
    Load();
    CompleteFixedBranches(root_);
}

tDPTDataStructuur::~tDPTDataStructuur() {
    Save();
    DiscardTree();
}

void tDPTDataStructuur::DiscardTree() {
    delete root_;
    root_ = nullptr;
    Branches = FixedBranches{};
}

bool tDPTDataStructuur::LoadFrom(const std::string& path) {
    root_ = new TDataVandrel;
    Branches.root = root_;
    TextFile f;
    try {
        f.OpenRead(path);
        root_->LoadFromFile(f);
        f.Close();
        return true;
    } catch (const std::exception&) {
        f.CloseQuietly();
        DiscardTree();
        return false;
    }
}

void tDPTDataStructuur::Load() {
    if (busy_) return;
    BusyFlag busy(busy_);
    DiscardTree();
    if (LoadFrom(DataPath()) || LoadFrom(BackupPath())) return;
    FatalError(CorruptedMessage);
}

bool tDPTDataStructuur::Save() {
    if (busy_ || !root_) return false;
    BusyFlag busy(busy_);
    TextFile f;
    try {
        f.OpenWrite(NewPath());
        root_->SaveToFile(f);
        f.Close(); // flushed and synced: the renames below never expose a partial file
    } catch (const std::exception&) {
        f.CloseQuietly();
        return false;
    }
    std::remove(BackupPath().c_str());
    std::rename(DataPath().c_str(), BackupPath().c_str());
    std::rename(NewPath().c_str(), DataPath().c_str());
    SyncDirectory(home_);
    return true;
}

void tDPTDataStructuur::AutoSave() {
    if (ApplicationState == ApplicationStates::Running) Save();
}

void tDPTDataStructuur::CompleteFixedBranches(TDataVandrel* root) {
    FixedBranches& b = Branches;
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

    Order(root, {b.searches, b.downloads, b.shares, b.library, b.network, b.system});
    Order(network, {b.recentDownloads, b.excludedFiles, b.uploadChart, b.fileTypes});
    Order(system,
          {b.vorp, b.gnutella, b.remoteSettings, b.statistics, b.validateIPs, b.recentFiles});
    Order(vorp, {b.vorpNodes, b.vorpConnections, b.vorpMessages, b.vorpProtocols});
    Order(gnutella, {b.gnuMessages, b.gnuPings, b.gnuQueries, b.nodes, b.blockedNodes});
}
