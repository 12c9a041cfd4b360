// Stands in for the download connections, which provide OpenFetch, until they are part of
// the program: no fetch can be opened. Remove this file when they arrive.
#include "downloads/DownloadLinks.h"

bool OpenFetch(const FetchRequest& /*request*/) {
    return false;
}
