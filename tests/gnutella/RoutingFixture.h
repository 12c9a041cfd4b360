/*
 * Builds the global state that routing reads, with fake peers in place of sockets, and tears it
 * down after each test. Descriptors go in through the queue and are processed at once; what
 * routing reports comes out through hooks into plain vectors that a test can inspect. The globals
 * are shared by the whole process, so setup and teardown have to mirror each other.
 */
#pragma once
// A data tree, a connection list of fake peers and recording hooks: the routing as it runs
// inside a node, without sockets.
#include "FakeConnection.h"

#include "core/Branches.h"
#include "core/DPT_DataStructuur.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuMessage.h"
#include "gnutella/GnuMessageLst.h"
#include "gnutella/GnuMessages.h"
#include "gnutella/Harvest.h"
#include "gnutella/RoutingHooks.h"
#include "platform/Random.h"
#include "web/DataVandrel.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class RoutingFixture : public ::testing::Test {
protected:
    static constexpr double Noon = 46000.5;

    void SetUp() override {
        root_ = new TDataVandrel;
        CompleteFixedBranches(root_);
        root_->ExternalAddress = "010.000.000.001";
        root_->ListenPort = 6346;
        PresentConnections = new tPresentConnections;
        ApplicationState = ApplicationStates::Running;
        SetNow(Noon);
        Random::Seed(1);
        RoutingHooks.isAcceptable = [](const std::string&) { return true; };
        RoutingHooks.seeNode = [this](const std::string& padded, uint16_t port) {
            seen.emplace_back(padded, port);
        };
        Harvest.offerHit = [this](const HitOffer& offer) { hits.push_back(offer); };
        Harvest.offerSource = [this](const HitOffer& offer) { sources.push_back(offer); };
        Harvest.addRecentFile = [this](const RecentFileOffer& offer) { recent.push_back(offer); };
        Harvest.sharedTotals = [](uint32_t& files, uint64_t& bytes) {
            files = 12;
            // One byte short of 6 KB, so rounding down to whole kilobytes gives 5 and rounding up
            // gives 6.
            bytes = 5 * 1024 + 1023;
        };
    }

    void TearDown() override {
        // Peers go first, while the connection list and the tree still exist.
        peers_.clear();
        delete PresentConnections;
        PresentConnections = nullptr;
        delete root_;
        // The hooks below captured this fixture, and the branches belonged to the deleted tree, so
        // neither may outlast the test.
        Branches = FixedBranches{};
        RoutingHooks = RoutingHookSet{};
        Harvest = HarvestHooks{};
        ApplicationState = ApplicationStates::Starting;
    }

    FakeConnection& Peer(std::string_view dotted,
                         ConnectionState state = ConnectionState::Connected) {
        peers_.push_back(std::make_unique<FakeConnection>(dotted, state));
        // The peer is held by pointer, so the reference survives growth of the vector, until
        // DropPeer or TearDown.
        return *peers_.back();
    }

    void DropPeer(FakeConnection& peer) {
        std::erase_if(peers_, [&](const auto& p) { return p.get() == &peer; });
    }

    // Queued and handled at once.
    void Receive(const tConnection& from, const std::string& descriptor) {
        EnqueueDescriptor(from, descriptor);
        ProcessOneDescriptor();
    }

    static const tGnuMessage* Oldest() {
        return static_cast<const tGnuMessage*>(Branches.gnuMessages->FirstChild);
    }

    static TGuid Id(uint8_t seed) {
        TGuid id{};
        for (std::size_t i = 0; i < id.size(); ++i)
            id[i] = uint8_t(seed + i * 7);
        return id;
    }

    std::vector<std::pair<std::string, uint16_t>> seen;
    std::vector<HitOffer> hits;
    std::vector<HitOffer> sources;
    std::vector<RecentFileOffer> recent;

private:
    TDataVandrel* root_ = nullptr;
    std::vector<std::unique_ptr<FakeConnection>> peers_;
};

inline GnuHeader HeaderOf(const std::string& descriptor) {
    // The descriptor must start with a header that parses, as the result is dereferenced
    // unchecked.
    return *ParseGnuHeader(descriptor);
}
