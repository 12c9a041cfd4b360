#include "app/HeadlessApplIO.h"

#include <algorithm>
#include <cstdio>

namespace {
// Carriage returns break the lines of dialog texts.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

void Log(const char* kind, const std::string& caption, const std::string& title,
         const std::string& explanation) {
    std::fprintf(stderr, "Vandrel %s: %s: %s. %s\n", kind, OneLine(caption).c_str(),
                 OneLine(title).c_str(), OneLine(explanation).c_str());
}
} // namespace

bool HeadlessApplIO::Question(const std::string& caption, const std::string& title,
                              const std::string& explanation) {
    Log("question (answered no)", caption, title, explanation);
    return false;
}

void HeadlessApplIO::Message(const std::string& caption, const std::string& title,
                             const std::string& explanation) {
    Log("message", caption, title, explanation);
}

void HeadlessApplIO::Error(const std::string& caption, const std::string& title,
                           const std::string& explanation) {
    Log("error", caption, title, explanation);
}

bool HeadlessApplIO::Dialog(EditFrame& frame) {
    std::fprintf(stderr, "Vandrel: dialog \"%s\" cancelled (no window)\n", frame.Caption().c_str());
    return false;
}

void HeadlessApplIO::FatalMessage(const std::string& text) {
    std::string lines = text;
    std::replace(lines.begin(), lines.end(), '\r', '\n');
    std::fprintf(stderr, "%s\n", lines.c_str());
}

void HeadlessApplIO::ShowSystemMessages() {
    const SystemMessage& m = NewerMessage().title.empty() ? OlderMessage() : NewerMessage();
    std::fprintf(stderr, "Vandrel system message %s: %s %s %s\n", m.time.c_str(), m.title.c_str(),
                 m.line2.c_str(), m.line3.c_str());
}
