#include "sharing/RecentFileLst.h"

tRecentFileLst::tRecentFileLst() {
    Persistent = true;
    Tag = 17;
}
