// Offers 100,000 file announcements to 16 searches that hold 250 results each, as query
// hits reach them (excluded-files check, filters, merge, sources), and compares the time
// per offer with a loop that only lower-cases each name and runs the searches' substring
// tests. Usage: bench_search [--offers N]
#include "core/Branches.h"
#include "core/DPT_DataStructuur.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "node/BranchClasses.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "search/Search.h"
#include "search/SearchLst.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Fills a fixed set of searches with known results, then times one list of announcements through
// OfferHit and through a bare substring loop. The list is made before the timing, so both sides
// read the same input and its making costs neither. Each side keeps its fastest round. The
// searches hang in the global Branches, which has to be completed before BuildSearches uses it.
// Nothing resets them between rounds, so later rounds offer the same list to searches that have
// already seen it.
constexpr int Searches = 16;
constexpr int ResultsPerSearch = 250;
constexpr int Addresses = 2000;
constexpr int Rounds = 3;

struct Announcement {
    std::string name;
    std::string hash;
    std::string address;
    int32_t size = 0;
    int32_t index = 0;
};

std::string AddressOf(uint32_t n) {
    return PadAddress("20." + std::to_string(n >> 16 & 255) + "." + std::to_string(n >> 8 & 255) +
                      "." + std::to_string(n & 255));
}

// The search number indexes the table unchecked: it must stay within 0 to 15, and raising Searches
// needs more words here.
std::string Topic(int search) {
    static const char* const words[] = {"jazz",   "blues", "rock",  "punk",  "soul",  "funk",
                                        "reggae", "house", "opera", "tango", "salsa", "swing",
                                        "bebop",  "metal", "grime", "techno"};
    return words[search];
}

// Seeding and announcing both build names here, so a known result is announced under exactly the
// name it was seeded with. Each name holds the topic and "live", which satisfies the first row of
// its own search.
std::string KnownName(int search, int result) {
    return Topic(search) + " live session " + std::to_string(result) + " (remastered).mp3";
}

// Sizes differ for each pair, because the result part reaches at most 249 * 7 = 1743 and stays
// below the step of 10000 between searches. KnownSize(2, 10) is 3020070.
int32_t KnownSize(int search, int result) {
    return 3000000 + search * 10000 + result * 7;
}

// The searches: a topic and a second word, a second row, two ignore rows; every other
// search filters by the audio type, every fourth by a size range.
void BuildSearches() {
    TFileType* audio = Branches.fileTypes->AddType(1, "Audio", 0, 0, 2);
    for (const char* ext : {"mp3", "ogg", "flac", "wav", "wma", "aac", "m4a", "opus"})
        audio->AddExtension(ext, true);
    for (int s = 0; s < Searches; ++s) {
        auto* search = new TSearch;
        // No seeded or announced name holds "studio" or an ignored word, so names pass by the
        // first row alone and the other rows add only work.
        search->SetKeyWords(Topic(s) + " live", Topic(s) + " studio", "");
        search->SetIgnore("karaoke", "ringtone", "", "");
        search->FileType = s % 2 == 0 ? 1 : 0;
        if (s % 4 == 0) {
            search->SizeFrom = 1;
            search->SizeUntil = 50;
            search->SizeClass = 2;
        }
        Branches.searches->AddChild(search);
    }
    // Seeds 16 * 250 = 4000 results after all searches are in place. Their addresses are the first
    // 250 of the 2000 that announcements draw from, so a later announcement may repeat a seeded
    // address.
    for (int s = 0; s < Searches; ++s)
        for (int r = 0; r < ResultsPerSearch; ++r)
            Branches.searches->OfferHit(false, KnownName(s, r), "", 6346, AddressOf(uint32_t(r)), r,
                                        KnownSize(s, r));
    // These names and sizes (1000 to 1099) match no announcement, so the list has entries without
    // removing any offer from the timing.
    for (int e = 0; e < 100; ++e)
        Branches.excludedFiles->AddExcluded("excluded " + std::to_string(e) + ".mp3", 1000 + e, "");
}

// Four in ten announce a known result (in any letter case, from one of 2,000 nodes), one
// in ten a new file of a search's topic, the rest files that no search wants.
std::vector<Announcement> MakeAnnouncements(int count) {
    std::vector<Announcement> list;
    list.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        Announcement a;
        const uint32_t kind = Random::Below(10);
        const int s = int(Random::Below(Searches));
        const int r = int(Random::Below(ResultsPerSearch));
        if (kind < 4) {
            a.name = KnownName(s, r);
            // Kind 0 is one known announcement in four; in capitals it matches only where letter
            // case is ignored.
            if (kind == 0) std::transform(a.name.begin(), a.name.end(), a.name.begin(), ::toupper);
            a.size = KnownSize(s, r);
        } else if (kind == 4) {
            // The counter makes name and size unique within the list, but every round offers the
            // same ones again.
            a.name = Topic(s) + " live bootleg " + std::to_string(i) + ".mp3";
            a.size = 4000000 + i;
        } else {
            // Holds no topic word, so both rows of every search fail. Name pairs repeat after 977
            // * 31 = 30287 steps, while the size keeps changing.
            a.name = "Various Artists - Greatest Hits vol " + std::to_string(i % 977) + " track " +
                     std::to_string(i % 31) + ".mp3";
            a.size = 5000000 + i;
        }
        a.address = AddressOf(uint32_t(Random::Below(Addresses)));
        a.index = i;
        list.push_back(std::move(a));
    }
    return list;
}

// The substring tests alone, the same rows and words, with the name lower-cased.
struct BaselineSearch {
    // A name passes when all words of at least one row occur in it and none of the ignores does.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ignores;
};

std::vector<BaselineSearch> BaselineSearches() {
    std::vector<BaselineSearch> searches;
    // Must stay in step with the words set in BuildSearches, or the two times no longer compare
    // the same tests. File type and size range are left out here.
    for (int s = 0; s < Searches; ++s)
        searches.push_back({{{Topic(s), "live"}, {Topic(s), "studio"}}, {"karaoke", "ringtone"}});
    return searches;
}

// Returns the number of passing pairs of announcement and search, so one name can count more than
// once.
int Baseline(const std::vector<Announcement>& list, const std::vector<BaselineSearch>& searches) {
    int passed = 0;
    // Kept outside the loop so that its buffer is reused from name to name.
    std::string lower;
    for (const Announcement& a : list) {
        lower.resize(a.name.size());
        for (size_t i = 0; i < a.name.size(); ++i) {
            const char c = a.name[i];
            lower[i] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        }
        for (const BaselineSearch& search : searches) {
            bool any = false;
            for (const auto& row : search.rows) {
                bool all = true;
                for (const std::string& word : row)
                    all = all && lower.find(word) != std::string::npos;
                any = any || all;
            }
            // The && skips the ignore words once no row has matched.
            for (const std::string& ignore : search.ignores)
                any = any && lower.find(ignore) == std::string::npos;
            passed += any;
        }
    }
    return passed;
}

double Seconds(const std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Figure(const char* name, double value, const char* unit, int decimals = 2) {
    std::printf("%s: %.*f %s\n", name, decimals, value, unit);
}

} // namespace

int main(int argc, char** argv) {
    int offers = 100000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--offers") == 0) offers = std::atoi(argv[i + 1]);

    Random::Seed(11);
    SetNow(46000.5);
    ApplicationState = ApplicationStates::Running;
    auto* root = new TDataVandrel;
    CompleteFixedBranches(root);
    BuildSearches();
    const std::vector<Announcement> list = MakeAnnouncements(offers);
    const std::vector<BaselineSearch> baselineSearches = BaselineSearches();

    double best = 1e9, bestBaseline = 1e9;
    int passed = 0;
    for (int round = 0; round < Rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        passed = Baseline(list, baselineSearches);
        bestBaseline = std::min(bestBaseline, Seconds(start));

        start = std::chrono::steady_clock::now();
        // The hash was never filled in and is empty for every offer.
        for (const Announcement& a : list)
            Branches.searches->OfferHit(false, a.name, a.hash, 6346, a.address, a.index, a.size);
        best = std::min(best, Seconds(start));
    }

    int results = 0, sources = 0;
    // Walks three levels: searches, their results, and the sources below each result.
    for (const TData* s = Branches.searches->FirstChild; s; s = s->Next) {
        results += s->ChildCount;
        for (const TData* r = s->FirstChild; r; r = r->Next)
            sources += r->ChildCount;
    }
    // Seconds for the list become microseconds per offer: 0.5 s over 100000 offers is 5 us.
    const double perOffer = best / offers * 1e6;
    const double perBaseline = bestBaseline / offers * 1e6;
    Figure("offers", offers, "announcements", 0);
    Figure("searches", Searches, "searches", 0);
    Figure("results", results, "results", 0);
    Figure("sources", sources, "sources", 0);
    Figure("row matches in the baseline", passed, "matches", 0);
    Figure("offer time", perOffer, "us/offer");
    Figure("baseline time", perBaseline, "us/offer");
    std::printf("ratio: %.2f (goal 3)\n", perOffer / perBaseline);
    delete root;
    Branches = FixedBranches{};
    return 0;
}
