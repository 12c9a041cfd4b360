/*
 * Keeps a list of the sources now alive, which add and remove themselves, and asks the system with
 * one zero-timeout poll whether any has an event waiting.
 */
#include "platform/SocketEvents.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<const SocketEventSource*>& Sources() {
    static std::vector<const SocketEventSource*> sources;
    return sources;
}
} // namespace

SocketEventSource::SocketEventSource() {
    Sources().push_back(this);
}

SocketEventSource::~SocketEventSource() {
    std::vector<const SocketEventSource*>& sources = Sources();
    const auto found = std::find(sources.begin(), sources.end(), this);
    if (found == sources.end()) return;
    *found = sources.back();
    sources.pop_back();
}

namespace {
bool Pending(short events) {
    static std::vector<pollfd> entries;
    entries.clear();
    for (const SocketEventSource* source : Sources()) {
        pollfd entry{};
        if (!source->PollEntry(entry)) continue;
        // With POLLIN asked for, POLLIN | POLLOUT becomes POLLIN, while POLLOUT alone becomes 0
        // and is left out, since poll reports errors and hang-ups even for an entry that asks for
        // nothing.
        entry.events &= events;
        if (entry.events != 0) entries.push_back(entry);
    }
    if (entries.empty()) return false;
    return ::poll(entries.data(), nfds_t(entries.size()), 0) > 0;
}
} // namespace

bool SocketEventsPending() {
    return Pending(POLLIN | POLLOUT);
}

bool SocketInputPending() {
    return Pending(POLLIN);
}
