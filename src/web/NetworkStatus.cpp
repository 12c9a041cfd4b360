/*
 * Adds one point to the lowest status for each of three independent tests that holds, so the
 * result stays within 3 to 6.
 */
#include "web/NetworkStatus.h"

int32_t ComputeNetworkStatus(const TrafficTotals& t) {
    int32_t status = LowestNetworkStatus;
    if (t.upload > 0.75 * t.download) ++status;
    if (t.download + t.messagesIn < t.upload + t.messagesOut) ++status;
    // The lower limit decides: 3 * download + 524288000 up to a download of 274726912 bytes, the
    // other one above that.
    if (t.uploadedBytes > t.download + 1073741824.0 ||
        t.uploadedBytes > 3 * t.download + 524288000.0)
        ++status;
    return status;
}

int32_t PlausibleNetworkStatus(int32_t claimed) {
    return claimed >= LowestNetworkStatus && claimed <= HighestNetworkStatus ? claimed : 0;
}
