// The whole tree through the data file in this process: the fixed branches, their order,
// and loading hostile bytes.
#include "core/Branches.h"
#include "core/DPT_DataStructuur.h"
#include "gnutella/DataNetwork.h"
#include "gnutella/DataSystem.h"
#include "node/BranchClasses.h"
#include "platform/Random.h"
#include "web/DataVandrel.h"
#include "web/RemoteSetting.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {
// Close comes before TakeMemory, so the bytes are taken from a finished file.
std::string SaveTree(TDataVandrel& root) {
    TextFile f;
    f.OpenWriteMemory();
    root.SaveToFile(f);
    f.Close();
    return f.TakeMemory();
}

// Loads bytes into a new tree as start-up does; the tree is left in Branches.
bool LoadTree(const std::string& bytes) {
    // Branches.root is assigned before loading, so it already points to the new tree while
    // LoadFromFile runs, and a refusal has to clear it again. Only std::exception counts as a
    // refusal; anything else that is thrown reaches the calling test and fails it.
    auto* root = new TDataVandrel;
    Branches.root = root;
    TextFile f;
    f.OpenReadMemory(bytes);
    try {
        root->LoadFromFile(f);
        CompleteFixedBranches(root);
        return true;
    } catch (const std::exception&) {
        // Branches may hold pointers into the half-loaded tree by now, so the whole struct is
        // reset along with the delete and none of them is left dangling.
        delete root;
        Branches = FixedBranches{};
        return false;
    }
}

// Results must be read from Branches before this call, since it ends every node of the tree and
// clears the pointers to them.
void DestroyTree() {
    delete Branches.root;
    Branches = FixedBranches{};
}

// The list keeps sibling order, so comparing it with an expected list checks order, membership and
// surplus children at once. The pointers are borrowed and last only as long as the tree.
std::vector<const TData*> Children(const TData* node) {
    std::vector<const TData*> list;
    for (const TData* c = node->FirstChild; c; c = c->Next)
        list.push_back(c);
    return list;
}

// Besides the fixed branches the file holds settings 101 to 120 with the texts ext0 to ext19, and
// StealthMode switched on. SurviveSaveAndLoadInOrder counts on these values, and the fuzz test
// uses the bytes as the base of its mutations.
std::string MakeSampleFile() {
    auto* root = new TDataVandrel;
    CompleteFixedBranches(root);
    root->CacheDir = "";
    root->DownloadDir = "";
    for (int i = 0; i < 20; ++i)
        Branches.remoteSettings->Append(101 + i, "ext" + std::to_string(i));
    Branches.network->StealthMode = true;
    // The saved bytes do not depend on the tree, so it can go first; LoadTree then starts with
    // Branches empty.
    const std::string bytes = SaveTree(*root);
    DestroyTree();
    return bytes;
}
} // namespace

TEST(FixedBranches, CreatedInTableOrderWithTheirTags) {
    auto* root = new TDataVandrel;
    CompleteFixedBranches(root);
    const FixedBranches& b = Branches;
    EXPECT_EQ(Children(root), (std::vector<const TData*>{b.searches, b.downloads, b.shares,
                                                         b.library, b.network, b.system}));
    EXPECT_EQ(Children(b.network), (std::vector<const TData*>{b.recentDownloads, b.excludedFiles,
                                                              b.uploadChart, b.fileTypes}));
    EXPECT_EQ(Children(b.system),
              (std::vector<const TData*>{b.vorp, b.gnutella, b.remoteSettings, b.statistics,
                                         b.validateIPs, b.recentFiles}));
    // For these two only the number of children is fixed here, not their order.
    EXPECT_EQ(Children(b.gnutella).size(), 5u);
    EXPECT_EQ(Children(b.vorp).size(), 4u);
    // Tags do not follow the order of the branches: recentDownloads with 25 stands before
    // excludedFiles with 24.
    const std::pair<const TData*, int> tags[] = {
        {b.searches, 4},     {b.downloads, 5},    {b.shares, 8},           {b.library, 9},
        {b.network, 20},     {b.system, 22},      {b.recentDownloads, 25}, {b.excludedFiles, 24},
        {b.fileTypes, 11},   {b.vorp, 27},        {b.gnutella, 32},        {b.remoteSettings, 10},
        {b.statistics, 16},  {b.recentFiles, 17}, {b.vorpNodes, 30},       {b.nodes, 3},
        {b.blockedNodes, 12}};
    for (const auto& [node, tag] : tags) {
        EXPECT_TRUE(node->Persistent);
        EXPECT_EQ(node->Tag, tag);
    }
    // The two branches have different types; the casts give the initializer list one common
    // element type.
    for (const TData* fresh :
         {static_cast<const TData*>(b.uploadChart), static_cast<const TData*>(b.validateIPs)})
        EXPECT_FALSE(fresh->Persistent) << "created anew at every start";
    EXPECT_EQ(b.searches->GetCaption(), "Search");
    EXPECT_TRUE(b.searches->ExpandedInTree);
    EXPECT_FALSE(b.system->IsShownInTree());
    DestroyTree();
}

TEST(FixedBranches, SurviveSaveAndLoadInOrder) {
    ASSERT_TRUE(LoadTree(MakeSampleFile()));
    EXPECT_TRUE(Branches.network->StealthMode);
    // The count is checked before the walk, as a shorter list would let the loop below pass with
    // settings missing. The ids must then run from 101 up to 120 in list order.
    ASSERT_EQ(Branches.remoteSettings->ChildCount, 20);
    int id = 101;
    for (const TData* s = Branches.remoteSettings->FirstChild; s; s = s->Next)
        EXPECT_EQ(static_cast<const TRemoteSetting*>(s)->SettingId, id++);
    // Six is the number CompleteFixedBranches makes in an empty tree, so completing a loaded tree
    // must not add a second copy of a branch that came from the file.
    EXPECT_EQ(Children(Branches.root).size(), 6u);
    DestroyTree();
}

// The file gets two System branches: the regular one with a single setting, and after it one with
// two. Loading must keep the later one and point Branches into it.
TEST(FixedBranches, RepeatedTagReplacesTheEarlierBranch) {
    auto* root = new TDataVandrel;
    CompleteFixedBranches(root);
    Branches.remoteSettings->Append(101, "first");
    // A second System branch in the file, holding two settings of its own.
    auto* second = new TDataSystem;
    auto* settings = new TRemoteSettingLst;
    second->AddChild(settings);
    settings->Append(101, "a");
    settings->Append(102, "b");
    root->AddChild(second);
    const std::string bytes = SaveTree(*root);
    DestroyTree();

    ASSERT_TRUE(LoadTree(bytes));
    int systems = 0;
    // Counts by type rather than through Branches.system, which could show only one of them; each
    // match adds 1.
    for (const TData* c = Branches.root->FirstChild; c; c = c->Next)
        systems += dynamic_cast<const TDataSystem*>(c) != nullptr;
    EXPECT_EQ(systems, 1);
    // Two settings are those of the second branch: 1 would mean that the first branch was kept, 3
    // that both were merged.
    EXPECT_EQ(Branches.remoteSettings->ChildCount, 2);
    EXPECT_EQ(Branches.remoteSettings->Parent, Branches.system);
    // The second System branch was saved with nothing but its settings, so its statistics branch
    // can only come from the completion after loading.
    EXPECT_NE(Branches.statistics, nullptr) << "recreated after the first System went";
    EXPECT_EQ(Branches.statistics->Parent, Branches.system);
    DestroyTree();
}

// Each of the four kinds of damage gets 750 of the 3000 rounds. A damaged file may load or be
// refused; what counts is that nothing but a std::exception comes out and that no tree stays
// behind. The fixed seed makes a failing round come back in the next run.
TEST(DataFileFuzz, MutatedFilesLoadOrFailCleanly) {
    const std::string sample = MakeSampleFile();
    Random::Seed(12345);
    int loaded = 0, refused = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = sample;
        switch (round % 4) {
        case 0: // flip a few bytes
            // Below(8) gives 0 to 7, so 1 to 8 bytes are overwritten; positions may repeat.
            for (int i = 0, n = 1 + int(Random::Below(8)); i < n; ++i)
                bytes[Random::Below(uint32_t(bytes.size()))] = char(Random::Below(256));
            break;
        case 1: // truncate
            // The new size lies between 0 and one less than the old, so at least one byte is lost
            // and an empty file can occur.
            bytes.resize(Random::Below(uint32_t(bytes.size())));
            break;
        case 2: // random bytes behind a valid version byte
            // The size becomes 2 to 4001. The first two bytes stay those of the sample and
            // everything behind them is random, also where the file grew.
            bytes.resize(2 + Random::Below(4000));
            for (size_t i = 2; i < bytes.size(); ++i)
                bytes[i] = char(Random::Below(256));
            break;
        case 3: // huge lengths: 0xff where length bytes may stand
            for (int i = 0; i < 6; ++i)
                bytes[Random::Below(uint32_t(bytes.size()))] = char(0xff);
            break;
        }
        if (LoadTree(bytes)) {
            ++loaded;
            DestroyTree();
        } else {
            ++refused;
        }
        // Checked in every round, because the next LoadTree overwrites Branches.root and would
        // lose a tree still hanging there.
        ASSERT_EQ(Branches.root, nullptr);
    }
    // At least one refusal shows that the damage reaches the loader's checks. The time limit
    // covers all rounds together, about 20 ms for each.
    EXPECT_GT(refused, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "no hang";
    std::printf("mutated files: %d loaded, %d refused\n", loaded, refused);
}
