#pragma once
// Where the files announced in query hits go. The searches, the downloads and the recent
// files register here when they exist; an empty hook takes nothing.
#include <cstdint>
#include <functional>
#include <string>

struct HitOffer {
    bool announced = false; // false: from a Gnutella query hit
    std::string name;
    std::string sha1; // 32 Base32 characters, or empty
    uint16_t port = 0;
    std::string address; // padded form of the announcing node
    uint32_t index = 0;
    int32_t size = 0;
};

struct RecentFileOffer {
    HitOffer hit;
    std::string sourceAddress; // the connection that delivered the hit (padded)
    int32_t sourcePort = 0;
    uint8_t hops = 0;
};

struct HarvestHooks {
    std::function<void(const HitOffer&)> offerHit;    // searches
    std::function<void(const HitOffer&)> offerSource; // downloads
    std::function<void(const RecentFileOffer&)> addRecentFile;
    // The lower-cased extension list of the "Dangerous" file type, each followed by ';'.
    std::function<std::string()> dangerousExtensions;
    // Shared files and their total bytes, announced in our pongs.
    std::function<void(uint32_t& files, uint64_t& bytes)> sharedTotals;
};

extern HarvestHooks Harvest;
