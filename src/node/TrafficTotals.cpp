/*
 * Adds up the traffic samples under the statistics branch, each figure divided by 60, and takes
 * the uploaded bytes from the library.
 */
#include "node/TrafficTotals.h"

#include "core/Branches.h"
#include "gnutella/Statistic.h"
#include "sharing/SharedFileLst.h"

TrafficTotals CollectTrafficTotals() {
    TrafficTotals totals;
    if (Branches.statistics)
        for (const TData* n = Branches.statistics->FirstChild; n; n = n->Next) {
            // The cast is unchecked: the statistics branch may hold nothing but TStatistic
            // children.
            const auto& s = static_cast<const TStatistic&>(*n);
            totals.download += s.Download / 60;
            totals.upload += s.Upload / 60;
            totals.messagesIn += s.MessagesIn / 60;
            totals.messagesOut += s.MessagesOut / 60;
        }
    if (Branches.library) totals.uploadedBytes = Branches.library->TotalUploadedBytes();
    return totals;
}
