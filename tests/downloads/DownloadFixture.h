#pragma once
// A product node whose cache directory is a fresh temporary directory and a download list,
// both put in the program-wide branches for the length of a test; the download hooks are
// restored afterwards. Helpers make downloads, sources and cache files.
#include "core/Branches.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "downloads/Download.h"
#include "downloads/DownloadBlockLst.h"
#include "downloads/DownloadHooks.h"
#include "downloads/DownloadLst.h"
#include "downloads/DownloadNode.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "web/DataVandrel.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

inline const double T0 = Clock::Encode(2026, 3, 2, 12);

struct DownloadBranches {
    QTemporaryDir cache;
    TDataVandrel root;
    TDownloadLst downloads;
    FixedBranches saved = Branches;
    DownloadHooks savedHooks = DownloadHook;

    DownloadBranches() {
        root.CacheDir = cache.path().toStdString() + "/";
        Branches.root = &root;
        Branches.downloads = &downloads;
    }
    ~DownloadBranches() {
        DownloadHook = savedHooks;
        Branches = saved;
    }
    std::string CachePath(const std::string& name) const { return root.CacheDir + name; }
};

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetNow(T0);
        Random::Seed(11);
    }

    // A download in the list; its ranges are built on first use.
    TDownload* AddDownload(const std::string& name, int32_t size, int32_t id = 1) {
        auto* download = new TDownload;
        download->SetFileName(name);
        download->FileSize = size;
        download->Id = id;
        branches.downloads.AddChild(download);
        return download;
    }

    static TDownload_Node* AddSource(TDownload& download, const std::string& address,
                                     uint8_t quality = QualityUntested) {
        auto* node = new TDownload_Node;
        node->Address = address;
        node->Port = 6346;
        node->Quality = quality;
        download.AddChild(node);
        return node;
    }

    // Bytes whose value follows their offset, so that pieces can be told apart.
    void WriteCacheFile(const std::string& name, int64_t size) const {
        std::ofstream out(branches.CachePath(name), std::ios::binary);
        for (int64_t i = 0; i < size; ++i)
            out.put(char(i % 251));
    }

    DownloadBranches branches;
};

using Range = std::tuple<int32_t, int32_t, int>; // start, end, state

inline std::vector<Range> RangesOf(const TDownloadBlockLst& blocks) {
    std::vector<Range> ranges;
    for (const TDownloadBlock* r : blocks.Ranges())
        ranges.emplace_back(r->BlockStart, r->BlockEnd, r->BlockState);
    return ranges;
}

// Distinct padded addresses.
inline std::string AddressOf(int i) {
    return PadAddress("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
}
