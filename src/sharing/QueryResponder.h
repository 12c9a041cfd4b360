#pragma once
// Answers the queries that peers route to us with files of the library: one step of a
// small state machine per run, so that the library walk has a run of its own. The hit goes
// straight back to the connection the query came from.
#include "platform/Guid.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class tQueryResponder {
public:
    static constexpr int MaxWords = 21;
    static constexpr int MaxResults = 200;
    static constexpr std::size_t RecentTextCount = 255;
    static constexpr uint32_t HitSpeed = 512;
    // Our servent's code in the trailer of every hit.
    static constexpr std::string_view VendorCode = "VDRL";

    enum : uint8_t { Idle = 0, Pick = 1, SplitWords = 2, MatchFiles = 3, SendHit = 4 };

    uint8_t Step = Idle;
    TGuid QueryId{};
    std::string Origin; // padded address of the connection the query came from
    std::string Text;   // trimmed, lower-cased
    std::string Sha1;   // the content hash asked for; empty for a query by keywords
    uint8_t Hops = 0;
    std::array<std::string, MaxWords> Words;
    uint8_t WordCount = 0;
    std::vector<std::string> ResultNames;
    std::vector<uint32_t> ResultIndexes;
    std::vector<int32_t> ResultSizes;
    std::vector<std::string> ResultHashes; // empty for a file without one
    uint8_t ResultCount = 0;
    bool MatchPath = false;
    // The last distinct texts taken, oldest first.
    std::deque<std::string> RecentTexts;

    // The "QueryRespond" process.
    void Run();
    // A file left the library: a query waiting for its match is answered with nothing.
    void LibraryChanged();
    // Back to the state of a new program run.
    void Reset();

private:
    void PickQuery();
    void CollectWords();
    void MatchLibrary();
    void SendResults();

    // Every query record up to this creation id is known to be taken.
    int64_t takenUpTo_ = INT64_MIN;
};

// The words of a lower-cased query text: runs of a-z, 0-9 and ' ( ) . [ ], in order, at
// most MaxWords, leaving out a word found inside one taken before.
std::vector<std::string> QueryWords(std::string_view text);

extern tQueryResponder QueryResponder;
