/*
 * Stands in for the windows of the application object: what would be shown to a user becomes a log
 * entry, and whatever needs a decision gets a refusal at once, so no caller waits for input. The
 * texts pass through a shared helper that puts caption, title and explanation on one line. Fatal
 * messages bypass the log and go straight to stderr with their line breaks kept.
 */
#include "app/HeadlessApplIO.h"

#include "platform/Log.h"

#include <algorithm>
#include <cstdio>

namespace {
// Carriage returns break the lines of dialog texts.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// Yields "caption: title. explanation", each part freed of carriage returns first, so one dialog
// makes one entry.
std::string DialogText(const std::string& caption, const std::string& title,
                       const std::string& explanation) {
    return OneLine(caption) + ": " + OneLine(title) + ". " + OneLine(explanation);
}
} // namespace

bool HeadlessApplIO::Question(const std::string& caption, const std::string& title,
                              const std::string& explanation) {
    LogInfo(LogArea::Program, "question (answered no): " + DialogText(caption, title, explanation));
    return false;
}

void HeadlessApplIO::Message(const std::string& caption, const std::string& title,
                             const std::string& explanation) {
    LogInfo(LogArea::Program, "message: " + DialogText(caption, title, explanation));
}

void HeadlessApplIO::Error(const std::string& caption, const std::string& title,
                           const std::string& explanation) {
    LogWarning(LogArea::Program, "error: " + DialogText(caption, title, explanation));
}

// The frame is only asked for its caption; its contents stay as they were, and false tells the
// caller that nothing was confirmed.
bool HeadlessApplIO::Dialog(EditFrame& frame) {
    LogInfo(LogArea::Program, "dialog \"" + frame.Caption() + "\" cancelled (no window)");
    return false;
}

void HeadlessApplIO::FatalMessage(const std::string& text) {
    std::string lines = text;
    // Here a carriage return becomes a real line break, unlike in OneLine, because this text is
    // printed by itself and may span lines.
    std::replace(lines.begin(), lines.end(), '\r', '\n');
    std::fprintf(stderr, "%s\n", lines.c_str());
}

void HeadlessApplIO::ShowSystemMessages() {
    // An empty title marks the newer message as unset, and the older one is logged in its place.
    const SystemMessage& m = NewerMessage().title.empty() ? OlderMessage() : NewerMessage();
    LogInfo(LogArea::Program,
            "system message " + m.time + ": " + m.title + " " + m.line2 + " " + m.line3);
}
