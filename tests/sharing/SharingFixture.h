#pragma once
// A data tree with the three sharing drivers, a scripted user, and a temporary directory
// to share files from.
#include "core/TestApplication.h"

#include "core/Branches.h"
#include "core/DPT_DataStructuur.h"
#include "core/Globals.h"
#include "core/UserIO.h"
#include "node/BranchClasses.h"
#include "platform/Random.h"
#include "sharing/DPT_FileType.h"
#include "sharing/DPT_Share.h"
#include "sharing/DPT_SharedFile.h"

#include <QTemporaryDir>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Questions get the scripted answers ("no" when none are left); every box is recorded.
class ScriptedUserIO : public tUserIO {
public:
    struct Shown {
        std::string kind, caption, title, explanation;
    };
    std::deque<bool> answers;
    std::vector<Shown> shown;
    // Fills a dialog's form before its OK runs; none leaves the form as it came.
    std::function<void(EditFrame&)> fill;

    bool Question(const std::string& caption, const std::string& title,
                  const std::string& explanation) override {
        shown.push_back({"question", caption, title, explanation});
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Message(const std::string& caption, const std::string& title,
                 const std::string& explanation) override {
        shown.push_back({"message", caption, title, explanation});
    }
    void Error(const std::string& caption, const std::string& title,
               const std::string& explanation) override {
        shown.push_back({"error", caption, title, explanation});
    }
    bool Dialog(EditFrame& frame) override {
        shown.push_back({"dialog", frame.Caption(), "", ""});
        if (fill) fill(frame);
        return frame.Accept();
    }
    void FatalMessage(const std::string& text) override {
        shown.push_back({"fatal", text, "", ""});
    }

    const Shown& Last() const {
        static const Shown none;
        return shown.empty() ? none : shown.back();
    }
};

class SharingTest : public ApplicationTest {
protected:
    SharingTest() {
        Random::Seed(7);
        root = new TDataVandrel;
        CompleteFixedBranches(root);
        UserIO = &io;
    }

    ~SharingTest() override {
        fileTypes.reset();
        library.reset();
        shares.reset();
        delete root;
        Branches = FixedBranches{};
        UserIO = nullptr;
        ApplicationState = ApplicationStates::Starting;
    }

    void StartDrivers() {
        shares = std::make_unique<tDPTShare>(Home());
        library = std::make_unique<tDPTSharedFile>();
        fileTypes = std::make_unique<tDPTFileType>();
    }

    std::string Base() const { return dir.path().toStdString(); }
    std::string Home() const { return Base() + "/home/"; }

    // Writes size bytes at base/relative, making its directories; returns the full path.
    // The file has rested for a minute, as a share holds files nothing writes any more.
    std::string WriteFile(const std::string& relative, size_t size) {
        const std::string path = Base() + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        Rested(path);
        return path;
    }
    static void Rested(const std::string& path) {
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::minutes(1));
    }

    // Steps of "ShareCheck" until the pending files are handed over; the steps taken.
    int HandOverPending(int limit = 1000) {
        int steps = 0;
        while (!Branches.shares->PendingFiles.empty() && steps < limit) {
            shares->ProcessPendingFiles();
            ++steps;
        }
        return steps;
    }

    TSharedFile* File(const std::string& path) const { return Branches.library->FindByPath(path); }

    QTemporaryDir dir;
    TDataVandrel* root;
    ScriptedUserIO io;
    std::unique_ptr<tDPTShare> shares;
    std::unique_ptr<tDPTSharedFile> library;
    std::unique_ptr<tDPTFileType> fileTypes;
};

// Saves a node to memory and loads it into a fresh node of the same kind.
template <class Node> std::unique_ptr<Node> SaveAndLoad(Node& node) {
    TextFile out;
    out.OpenWriteMemory();
    const std::string key = TBaseData::NewKey();
    node.SaveToFile(out);
    out.Close();
    auto loaded = std::make_unique<Node>();
    TextFile in;
    in.OpenReadMemory(out.TakeMemory());
    TBaseData::SetKey(key);
    loaded->LoadFromFile(in);
    in.Close();
    return loaded;
}
