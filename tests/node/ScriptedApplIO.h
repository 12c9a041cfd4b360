#pragma once
// An application object for tests: questions get the scripted answers, everything shown
// is recorded.
#include "node/Appl_IO.h"

#include <deque>
#include <string>
#include <vector>

class ScriptedApplIO : public TApplIO {
public:
    using TApplIO::TApplIO;

    std::deque<bool> answers;       // next answers to Question; "no" when empty
    std::vector<std::string> shown; // "kind|caption|title" of every dialog

    bool Question(const std::string& caption, const std::string& title,
                  const std::string&) override {
        shown.push_back("question|" + caption + "|" + title);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Message(const std::string& caption, const std::string& title,
                 const std::string&) override {
        shown.push_back("message|" + caption + "|" + title);
    }
    void Error(const std::string& caption, const std::string& title, const std::string&) override {
        shown.push_back("error|" + caption + "|" + title);
    }
    bool Dialog(EditFrame& frame) override {
        shown.push_back("dialog|" + frame.Caption());
        return frame.Accept();
    }
    void FatalMessage(const std::string& text) override { shown.push_back("fatal|" + text); }
};
