#pragma once
// Query routing as a leaf: ultrapeers pass other leaves' queries on to us only once they
// hold our keyword table. Every connected ultrapeer gets the table of the library's file
// names (a RESET and PATCHes), and a PATCH when the names' words change, at most once a
// minute. Runs with the "Connections" process.
#include <cstdint>
#include <memory>

class QrpTable;

class tQrpLeaf {
public:
    static constexpr double RebuildSeconds = 60;

    void Run();
    // Forgets the table (tests, a new program run).
    void Reset();

private:
    void RefreshTable();

    std::shared_ptr<const QrpTable> table_;
    int64_t libraryId_ = INT64_MIN;
    uint64_t libraryVersion_ = 0;
    bool stealth_ = false;
    double builtAt_ = 0;
};

extern tQrpLeaf QrpLeaf;
