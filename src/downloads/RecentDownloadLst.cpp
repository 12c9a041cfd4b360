#include "downloads/RecentDownloadLst.h"

tRecentDownloadLst::tRecentDownloadLst() {
    Persistent = true;
    Tag = 25;
    ShowInTree = true;
}
