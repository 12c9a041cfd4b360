#pragma once
// Accounts the time of one socket event handler to its event process, when the process
// table exists.
#include "core/DPT_Background.h"

class EventTime {
public:
    explicit EventTime(BackgroundEvent event) : event_(event) {
        if (Background) Background->EventBegin(event_);
    }
    ~EventTime() {
        if (Background) Background->EventEnd(event_);
    }
    EventTime(const EventTime&) = delete;
    EventTime& operator=(const EventTime&) = delete;

private:
    BackgroundEvent event_;
};
