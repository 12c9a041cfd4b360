#pragma once
// Whether any socket of the program has an event waiting that the event loop would handle:
// data or a connection to accept, room to write pending output, a connect that completed.
// Long work in the main thread asks this now and then and yields when it holds.
#include <poll.h>

class SocketEventSource {
public:
    // What to wait for on which descriptor; false when nothing should be watched now.
    virtual bool PollEntry(pollfd& entry) const = 0;

protected:
    SocketEventSource();
    ~SocketEventSource();
    SocketEventSource(const SocketEventSource&) = delete;
    SocketEventSource& operator=(const SocketEventSource&) = delete;
};

bool SocketEventsPending();
// Only data or a connection to accept: what the event loop would hand to the readers.
bool SocketInputPending();
