// The product node: network status, the newer-version notice and its record.
#include "core/Branches.h"
#include "web/DataVandrel.h"
#include "web/NetworkStatus.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {
// A button bar without a window: it keeps what FillButtonBar adds, so a test can read a caption by
// id and run a button's handler itself.
struct RecordingBar : ButtonBar {
    std::vector<std::pair<int, std::string>> buttons;
    std::map<int, std::function<void()>> handlers;
    void AddLeft(const std::string& caption, int id, std::function<void()> handler, int) override {
        // If an id is added twice, both captions stay in the list and Caption returns the first,
        // while the handler map keeps the last handler.
        buttons.emplace_back(id, caption);
        handlers[id] = std::move(handler);
    }
    void AddRight(const std::string& caption, int id, std::function<void()> handler, int) override {
        // Left and right buttons land in the same records, so the tests find a button by id
        // whichever side it was put on.
        AddLeft(caption, id, std::move(handler), 0);
    }
    std::string Caption(int id) const {
        for (const auto& [i, caption] : buttons)
            if (i == id) return caption;
        // An empty string stands for a button that was never added; the upgrade test relies on
        // this when no newer release is known.
        return {};
    }
};
} // namespace

TEST(NetworkStatus, Conditions) {
    struct Case {
        TrafficTotals totals;
        int status;
    };
    const double GB = 1073741824.0;
    // The expected status is 3 plus one for each condition that holds. In the fourth row 2000 is
    // over 750 and 500 is over 100, giving 5. The two library rows each pass the larger of their
    // two limits by one byte: for a download of 100 the limit is 1 GB + 100 and the row has 1 GB +
    // 101. They pass the smaller limit too, yet the status rises by one only.
    const Case cases[] = {
        {{}, 3},                                  // nothing yet: no condition holds
        {{1000, 751, 0, 0, 0}, 4},                // gives more than three quarters
        {{1000, 750, 0, 0, 0}, 3},                // exactly three quarters is not more
        {{1000, 2000, 100, 500, 0}, 5},           // uploads and sends more traffic
        {{100, 0, 0, 0, GB + 101}, 4},            // library uploaded over D + 1 GB
        {{GB, 0, 0, 0, 3 * GB + 524288001.0}, 4}, // over 3 D + 500 MB
        {{1000, 2000, 100, 500, 2 * GB}, 6},      // every condition
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeNetworkStatus(c.totals), c.status)
            << c.totals.download << " " << c.totals.upload << " " << c.totals.uploadedBytes;
}

TEST(ProductNode, UpgradeButtonOnlyForANewerRelease) {
    // The results fit a running release of 3.3, and the major number decides first: 4.0 is newer
    // although its minor number is lower, and 2.9 is not although its minor number is higher.
    const struct {
        int major, minor;
        bool newer;
    } cases[] = {{3, 4, true}, {3, 3, false}, {4, 0, true}, {2, 9, false}};
    for (const auto& c : cases) {
        TDataVandrel root;
        root.NewestMajor = c.major;
        root.NewestMinor = c.minor;
        EXPECT_EQ(root.NewerVersionKnown(), c.newer) << c.major << "." << c.minor;
        RecordingBar bar;
        root.FillButtonBar(bar);
        EXPECT_EQ(bar.Caption(1), c.newer ? "Upgrade to Vandrel " + std::to_string(c.major) + "." +
                                                std::to_string(c.minor)
                                          : "");
    }
}

TEST(ProductNode, RecordRoundTripsWithReservedFields) {
    TDataVandrel root;
    root.CacheDir = "/tmp/c/";
    root.ListenPort = 6346;
    root.ExternalAddress = "010.000.000.005";
    root.NetworkStatus = 5;
    root.ServentId = NewGuid();
    // The reserved fields get values other than their neighbours' so that a record which drops or
    // shifts one of them shows up after loading.
    root.reserved.field9 = "kept";
    root.reserved.field27 = 12345;
    root.HoldOffRemoteSettings = true;
    root.RemoteSettingsUrl2 = "http://127.0.0.1/rs/";
    TextFile out;
    out.OpenWriteMemory();
    root.SaveToFile(out);
    out.Close();
    const std::string bytes = out.TakeMemory();

    TDataVandrel loaded;
    // The load runs with the global root set to the object being filled. It is cleared straight
    // afterwards because loaded is a local and the pointer would otherwise outlive it.
    Branches.root = &loaded;
    TextFile in;
    in.OpenReadMemory(bytes);
    loaded.LoadFromFile(in);
    Branches.root = nullptr;
    EXPECT_EQ(loaded.CacheDir, root.CacheDir);
    EXPECT_EQ(loaded.ListenPort, 6346);
    EXPECT_EQ(loaded.ExternalAddress, root.ExternalAddress);
    EXPECT_EQ(loaded.NetworkStatus, 5);
    EXPECT_EQ(loaded.ServentId, root.ServentId);
    EXPECT_EQ(loaded.reserved.field9, "kept");
    EXPECT_EQ(loaded.reserved.field27, 12345);
    EXPECT_TRUE(loaded.HoldOffRemoteSettings);
    EXPECT_EQ(loaded.RemoteSettingsUrl2, root.RemoteSettingsUrl2);
    EXPECT_EQ(loaded.DataFileVersion, 6);
}

TEST(ProductNode, FormatVersionOutsideFourToSixIsRefused) {
    // 3 and 7 lie just outside the accepted range; 200 also has the top bit of the byte set.
    for (uint8_t version : {3, 7, 200}) {
        TextFile out;
        out.OpenWriteMemory();
        // The version byte is the whole file, so the refusal has to come from that byte and not
        // from anything after it.
        TBaseData::WriteRawByte(out, version);
        out.Close();
        TDataVandrel root;
        TextFile in;
        in.OpenReadMemory(out.TakeMemory());
        try {
            root.LoadFromFile(in);
            // Reached only if nothing was thrown. It records the failure without leaving the loop,
            // so the remaining versions are still tried.
            ADD_FAILURE() << "version " << int(version) << " accepted";
        } catch (const DataFileError& e) {
            EXPECT_STREQ(e.what(), "Invalid vandrel.dat version");
        }
    }
}

TEST(ProductNode, TheAboutPageSwitchesContactWithTheWebsite) {
    TDataVandrel root;
    EXPECT_FALSE(root.CountersEnabled);
    for (const bool expected : {true, false}) {
        // A new bar each round, since the caption depends on the setting at the time of filling:
        // the first click turns it on, the second finds the opposite caption and turns it off.
        RecordingBar bar;
        root.FillButtonBar(bar);
        EXPECT_EQ(bar.Caption(2),
                  expected ? "Allow contact with the website" : "Stop contact with the website");
        bar.handlers.at(2)();
        EXPECT_EQ(root.CountersEnabled, expected);
    }
}
