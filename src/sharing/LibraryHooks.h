#pragma once
// Who hears about the file library. The query responder and the overlay layer bind these
// when they exist; an empty hook does nothing.
#include <functional>

class TSharedFile;

struct LibraryHooks {
    // A file left the library while the program runs.
    std::function<void()> LibraryChanged;
    // One step of the overlay announcement: the file to announce.
    std::function<void(const TSharedFile& file)> AnnounceFile;
};

extern LibraryHooks LibraryListeners;
