// The query match of the library against a plain walk over the list, over random libraries
// that change between the queries: the same files in the same order, with and without a
// bound on the results; and the route table kept with the names against one built anew.
#include "core/Globals.h"
#include "platform/Random.h"
#include "sharing/SharedFileLst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {
const char* const Syllables[] = {"ka", "lo", "Mi", "ne", "ber", "(19", "dan]", ".mp3", "x'y", "a"};

std::string Piece(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += Syllables[Random::Below(std::size(Syllables))];
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

class LibraryNameIndexTest : public ::testing::Test {
protected:
    LibraryNameIndexTest() { Random::Seed(7); }

    std::string RandomPath() const {
        return "/share/" + Piece(1 + int(Random::Below(2))) + (Random::Below(3) ? "/" : " x/") +
               Piece(1 + int(Random::Below(4))) + (Random::Below(2) ? " - " : "_") + Piece(1);
    }

    TSharedFile* Add(const std::string& path) {
        auto* file = new TSharedFile;
        file->SetFullPath(path);
        file->FileIndex = ++index;
        list->AddChild(file);
        list->Reposition(file);
        return file;
    }

    // What the plain walk finds: in list order, every word a substring.
    std::vector<const TSharedFile*> Walk(const std::vector<std::string>& words, bool path,
                                         std::size_t most) const {
        std::vector<const TSharedFile*> found;
        for (const TData* c = list->FirstChild; c && found.size() < most; c = c->Next) {
            const auto* file = static_cast<const TSharedFile*>(c);
            const std::string text = Lower(path ? file->FullPath() : std::string(file->FileName()));
            if (std::all_of(words.begin(), words.end(), [&](const std::string& w) {
                    return text.find(w) != std::string::npos;
                }))
                found.push_back(file);
        }
        return found;
    }

    std::vector<const TSharedFile*> Match(const std::vector<std::string>& words, bool path,
                                          std::size_t most) const {
        std::vector<const TSharedFile*> found;
        list->MatchFiles(words, path, [&](const TSharedFile& file) {
            found.push_back(&file);
            return found.size() < most;
        });
        return found;
    }

    std::vector<std::string> RandomWords() const {
        std::vector<std::string> words;
        const int count = int(Random::Below(3));
        for (int i = 0; i <= count; ++i) {
            // Part of a name or folder, or a whole run of pieces, or nothing found anywhere.
            std::string word = Lower(Piece(1 + int(Random::Below(3))));
            const std::size_t from = Random::Below(uint32_t(word.size()));
            word = word.substr(from, 1 + Random::Below(uint32_t(word.size() - from)));
            if (Random::Below(20) == 0) word = "zzq";
            if (word.find_first_of(" -_/") == std::string::npos) words.push_back(word);
        }
        return words;
    }

    void Compare(const std::string& when, int queries = 40) {
        for (int q = 0; q < queries; ++q) {
            const std::vector<std::string> words = RandomWords();
            const bool path = Random::Below(2) == 0;
            const std::size_t most = Random::Below(2) ? SIZE_MAX : 1 + Random::Below(20);
            std::string text;
            for (const std::string& w : words)
                text += "[" + w + "]";
            ASSERT_EQ(Match(words, path, most), Walk(words, path, most))
                << when << ": " << text << (path ? " by path" : " by name") << ", at most " << most;
        }
        // The labels give the list order.
        std::vector<TSharedFile*> files;
        for (TData* c = list->FirstChild; c; c = c->Next)
            files.push_back(static_cast<TSharedFile*>(c));
        std::vector<TSharedFile*> shuffled = files;
        for (std::size_t i = shuffled.size(); i > 1; --i)
            std::swap(shuffled[i - 1], shuffled[Random::Below(uint32_t(i))]);
        list->SortInListOrder(shuffled);
        ASSERT_EQ(shuffled, files) << when << ": list order";

        QrpTable walked;
        list->ForEachFileName([&](std::string_view name) { walked.AddFileName(name); });
        ASSERT_GT(walked.CountPresent(), 0u);
        ASSERT_TRUE(list->KeywordTable() == walked) << when << ": route table";
    }

    std::unique_ptr<TSharedFileLst> list = std::make_unique<TSharedFileLst>();
    uint32_t index = 0;
};
} // namespace

TEST_F(LibraryNameIndexTest, MatchesAsTheWalkThroughAddsRemovalsRenamesAndSorts) {
    for (int i = 0; i < 300; ++i)
        Add(RandomPath());
    Compare("filled");
    for (int round = 0; round < 200; ++round) {
        switch (Random::Below(6)) {
        case 0:
        case 1:
            Add(RandomPath());
            break;
        case 2:
            delete list->RandomFile();
            break;
        case 3: // a rename or move that the shown list does not follow at once
            if (TSharedFile* file = list->RandomFile()) file->SetFullPath(RandomPath());
            break;
        case 4:
            if (TSharedFile* file = list->RandomFile()) {
                file->SetFullPath(RandomPath());
                list->Reposition(file);
            }
            break;
        default:
            if (Random::Below(10) == 0) {
                list->SortMode = Random::Below(2) ? 21345 : 12345;
                list->Sort();
            } else if (list->FirstChild) {
                list->Reposition(list->FirstChild);
            }
        }
        Compare("round " + std::to_string(round), 5);
    }
}

TEST_F(LibraryNameIndexTest, FilesCrowdedIntoOnePlaceAndManyRemovalsKeepTheOrder) {
    // Two crowds by turns, each file before the one added there before: every one goes into
    // the same gap of its crowd.
    for (int i = 2000; i > 0; --i) {
        Add("/share/crowd/track " + std::to_string(100000 + i) + ".mp3");
        Add("/share/other crowd/track " + std::to_string(100000 + i) + ".mp3");
    }
    for (int i = 0; i < 300; ++i)
        Add(RandomPath());
    Compare("crowded");
    // More files leave than the library keeps: the index numbers its files anew.
    for (int i = 0; i < 6000; ++i)
        Add(RandomPath());
    while (list->ChildCount > 400)
        delete list->RandomFile();
    Compare("after removals");
    for (int i = 0; i < 100; ++i)
        Add(RandomPath());
    Compare("added again");
}
