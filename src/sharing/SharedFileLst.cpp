#include "sharing/SharedFileLst.h"

TSharedFileLst::TSharedFileLst() {
    Persistent = true;
    Tag = 9;
    ShowInTree = true;
}

// The library holds no file records until sharing brings them.
double TSharedFileLst::TotalUploadedBytes() const { return 0; }
