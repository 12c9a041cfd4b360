#include "downloads/DownloadLst.h"

TDownloadLst::TDownloadLst() {
    Persistent = true;
    Tag = 5;
    ShowInTree = true;
}
