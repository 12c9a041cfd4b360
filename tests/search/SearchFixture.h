/*
 * Gives each test its own set of the globals that the search code works through. The constructor
 * fixes the clock and the random seed, then builds the tree; the file types can be added only
 * after CompleteFixedBranches, because they are reached through Branches. The helpers find the
 * searches, library and downloads through Branches too, so they work only while a fixture is
 * alive. The destructor puts Branches, UserIO and ApplicationState back for the next test.
 */
#pragma once
// A whole data tree with a search list, an audio file type, a scripted user and the
// program running at a fixed time; helpers to offer files and look at the results.
#include "core/TestApplication.h"

#include "core/Branches.h"
#include "core/DPT_DataStructuur.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "core/UserIO.h"
#include "downloads/Download.h"
#include "node/BranchClasses.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "search/DPT_Search.h"
#include "search/Search.h"
#include "search/SearchResult.h"
#include "search/SearchResultNode.h"

#include <string>
#include <vector>

// Answers at once, so no test waits for input: a question gets no, and a dialog is accepted with
// the values it opened with. The third text is dropped, which lets a test compare the whole list
// of captions and titles in order.
class RecordingUserIO : public tUserIO {
public:
    std::vector<std::string> shown; // "kind|caption|title"

    bool Question(const std::string& caption, const std::string& title,
                  const std::string&) override {
        shown.push_back("question|" + caption + "|" + title);
        return false;
    }
    void Message(const std::string& caption, const std::string& title,
                 const std::string&) override {
        shown.push_back("message|" + caption + "|" + title);
    }
    void Error(const std::string& caption, const std::string& title, const std::string&) override {
        shown.push_back("error|" + caption + "|" + title);
    }
    bool Dialog(EditFrame& frame) override { return frame.Accept(); }
    void FatalMessage(const std::string&) override {}
};

class SearchTest : public ApplicationTest {
protected:
    static constexpr double Start = 46000.5;
    static constexpr int32_t MB = 1048576;

    SearchTest() {
        SetNow(Start);
        Random::Seed(3);
        root = new TDataVandrel;
        root->DownloadDir = "/home/user/Download/";
        CompleteFixedBranches(root);
        TFileType* audio = Branches.fileTypes->AddType(1, "Audio", 0, 0, 2);
        audio->AddExtension("MP3", true);
        audio->AddExtension("wav", true);
        TFileType* video = Branches.fileTypes->AddType(2, "Video", 1, 20, 1);
        video->AddExtension("avi", true);
        UserIO = &io;
        ApplicationState = ApplicationStates::Running;
    }

    ~SearchTest() override {
        // The tree goes first, then the pointers into it are cleared so that none outlives its
        // node. UserIO is reset because io is a member and ends with the fixture.
        delete root;
        Branches = FixedBranches{};
        UserIO = nullptr;
        ApplicationState = ApplicationStates::Starting;
    }

    // A search appended to the list; the rows are set with their lower-case copies.
    TSearch& AddSearch(std::string keyWords1 = {}, std::string keyWords2 = {},
                       std::string keyWords3 = {}) {
        auto* search = new TSearch;
        search->SetKeyWords(std::move(keyWords1), std::move(keyWords2), std::move(keyWords3));
        Branches.searches->AddChild(search);
        return *search;
    }

    // Repeated offers with the default address count as one node, so they add no source to a
    // result; pass Address(n) for different nodes.
    static void Offer(const std::string& name, int32_t size, const std::string& hash = {},
                      const std::string& address = "020.000.000.001", int32_t index = 7) {
        Branches.searches->OfferHit(false, name, hash, 6346, address, index, size);
    }

    // Position counts from 0 in list order, which a sort changes, and must be below ChildCount.
    static TSearchResult& Result(const TSearch& search, int position = 0) {
        TData* c = search.FirstChild;
        for (int i = 0; i < position; ++i)
            c = c->Next;
        return *static_cast<TSearchResult*>(c);
    }

    static std::vector<std::string> Names(const TSearch& search) {
        std::vector<std::string> names;
        for (const TData* c = search.FirstChild; c; c = c->Next)
            names.push_back(static_cast<const TSearchResult*>(c)->FileName);
        return names;
    }

    static void AddLibraryFile(const std::string& path, int32_t size,
                               const std::string& hash = {}) {
        auto* file = new TSharedFile;
        file->SetFullPath(path);
        file->FileSize = size;
        file->SetHash(hash);
        Branches.library->AddChild(file);
    }

    static TDownload& AddDownload(const std::string& name, int32_t size,
                                  const std::string& hash = {}) {
        auto* download = new TDownload;
        download->SetFileName(name);
        download->FileSize = size;
        download->Hash = hash;
        Branches.downloads->AddChild(download);
        return *download;
    }

    static std::string Address(int n) {
        return PadAddress("20.0." + std::to_string(n / 256) + "." + std::to_string(n % 256));
    }

    TDataVandrel* root;
    RecordingUserIO io;
};
