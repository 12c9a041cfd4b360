// The match step of the query responder over a library of 100,000 files, against a plain
// loop that makes the same substring tests over a vector of lower-cased names in the same
// run. Names and queries come from a fixed vocabulary; queries range from words found
// everywhere to words found nowhere. Usage: bench_querymatch [--files N]
#include "core/Branches.h"
#include "core/Globals.h"
#include "gnutella/GnuQueryLst.h"
#include "platform/Random.h"
#include "sharing/QueryResponder.h"
#include "sharing/SharedFileLst.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

std::string Word(uint32_t n) {
    static const char* const syllables[] = {"ka",  "lo",  "mi",   "ne",  "ru",  "sa",  "ti",
                                            "vo",  "ber", "dan",  "fel", "gor", "han", "jil",
                                            "mor", "pet", "quin", "ros", "tur", "wex"};
    std::string word;
    for (int i = 0; i < 3; ++i) {
        word += syllables[n % 20];
        n /= 20;
    }
    return word;
}

std::string LowerCased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The same tests as the responder: every word a substring, at most 200 results.
std::size_t PlainLoop(const std::vector<std::string>& texts,
                      const std::vector<std::string>& words) {
    std::size_t results = 0;
    for (const std::string& text : texts) {
        bool all = true;
        for (const std::string& word : words)
            if (text.find(word) == std::string::npos) {
                all = false;
                break;
            }
        if (all && ++results == tQueryResponder::MaxResults) break;
    }
    return results;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}
} // namespace

int main(int argc, char** argv) {
    int files = 100000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);

    Random::Seed(42);
    ApplicationState = ApplicationStates::Running;
    auto* library = new TSharedFileLst;
    auto* queries = new tGnuQueryLst;
    Branches.library = library;
    Branches.gnuQueries = queries;
    // Word frequencies fall off: low numbers are common, high ones rare.
    auto pick = [] {
        const uint32_t r = Random::Below(1000);
        return r * r * 8 / 1000 + Random::Below(8);
    };
    std::vector<std::string> names, paths;
    for (int i = 0; i < files; ++i) {
        const std::string dir = "/home/user/Music/" + Word(pick()) + " " + Word(pick()) + "/";
        const std::string name = Word(pick()) + " " + Word(pick()) + " - " + Word(pick()) + " " +
                                 Word(pick()) + " (" + std::to_string(1960 + i % 60) + ").mp3";
        auto* file = new TSharedFile;
        file->SetFullPath(dir + name);
        file->FileIndex = uint32_t(i + 1);
        file->FileSize = 1000 + i;
        library->AddChild(file);
        names.push_back(LowerCased(name));
        paths.push_back(LowerCased(dir + name));
    }

    // From everywhere to nowhere: one common word, words of every frequency, pairs, and
    // words that no name holds.
    std::vector<std::string> texts = {"mp3", "kalo", Word(3), Word(40), Word(900), Word(5000)};
    for (uint32_t n = 1; n < 8000; n = n * 3 + 7)
        texts.push_back(Word(n) + " " + Word(n * 5 + 1));
    texts.push_back("zzqx");
    texts.push_back("nothing here at all");
    texts.push_back(Word(7000) + " (1999)");

    struct Totals {
        double responder = 0, plain = 0;
        std::size_t results = 0, plainResults = 0;
        int queries = 0;
    } byName, byPath, selective;
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round)
        for (bool matchPath : {false, true})
            for (const std::string& text : texts) {
                // Every round asks anew: the texts must not be among the recent ones.
                QueryResponder.RecentTexts.clear();
                queries->AddChild(new tGnuQuery(NewGuid(), "127.000.000.001", text, 1));
                QueryResponder.Step = tQueryResponder::Pick;
                QueryResponder.Run();
                QueryResponder.Run();
                if (QueryResponder.Step != tQueryResponder::MatchFiles) continue;
                QueryResponder.MatchPath = matchPath;
                const std::vector<std::string> words(QueryResponder.Words.begin(),
                                                     QueryResponder.Words.begin() +
                                                         QueryResponder.WordCount);
                Totals& totals = matchPath ? byPath : byName;

                const auto start = Clock::now();
                QueryResponder.Run();
                const auto matched = Clock::now();
                const std::size_t plainResults = PlainLoop(matchPath ? paths : names, words);
                const auto looped = Clock::now();
                const std::size_t results = QueryResponder.ResultCount;
                QueryResponder.Run(); // the hit goes nowhere

                // The first query warms the caches; a match after a change is timed below.
                if (round == 0 && &text == &texts.front() && !matchPath) continue;
                totals.responder += Ms(matched - start);
                totals.plain += Ms(looped - matched);
                totals.results += results;
                totals.plainResults += plainResults;
                ++totals.queries;
                // Words found in few files: the cost that must not grow with the library.
                if (!matchPath && results < tQueryResponder::MaxResults) {
                    selective.responder += Ms(matched - start);
                    selective.plain += Ms(looped - matched);
                    ++selective.queries;
                }
            }

    // A change of the library: the index follows it at once, the match costs as before.
    delete library->LastChild;
    queries->AddChild(new tGnuQuery(NewGuid(), "127.000.000.001", "rebuild once", 1));
    QueryResponder.RecentTexts.clear();
    QueryResponder.Step = tQueryResponder::Pick;
    QueryResponder.Run();
    QueryResponder.Run();
    QueryResponder.MatchPath = false;
    const auto start = Clock::now();
    QueryResponder.Run();
    const double afterChange = Ms(Clock::now() - start);

    if (byName.results != byName.plainResults || byPath.results != byPath.plainResults) {
        std::printf("error: result counts differ (%zu/%zu, %zu/%zu)\n", byName.results,
                    byName.plainResults, byPath.results, byPath.plainResults);
        return 1;
    }
    std::printf("library: %d files\n", files);
    std::printf("queries timed: %d by name, %d by path\n", byName.queries, byPath.queries);
    std::printf("match by name: %.3f ms per query\n", byName.responder / byName.queries);
    std::printf("plain loop by name: %.3f ms per query\n", byName.plain / byName.queries);
    std::printf("match by name, fewer than %d results: %.3f ms per query (%d queries)\n",
                tQueryResponder::MaxResults, selective.responder / selective.queries,
                selective.queries);
    std::printf("plain loop by name, fewer than %d results: %.3f ms per query\n",
                tQueryResponder::MaxResults, selective.plain / selective.queries);
    std::printf("match by path: %.3f ms per query\n", byPath.responder / byPath.queries);
    std::printf("plain loop by path: %.3f ms per query\n", byPath.plain / byPath.queries);
    std::printf("match after a library change: %.3f ms\n", afterChange);
    // Nine queries in ten look at names, one at paths.
    const double mixed = 9 * byName.responder / byName.queries + byPath.responder / byPath.queries;
    const double plain = 9 * byName.plain / byName.queries + byPath.plain / byPath.queries;
    std::printf("ratio: %.2f (goal 2)\n", mixed / plain);
    Branches.library = nullptr;
    Branches.gnuQueries = nullptr;
    delete queries;
    delete library;
    return 0;
}
