/*
 * Collects the rows for two control commands: the uploads now in PresentUploadConnections, and the
 * upload chart. Upload rows combine a connection's own figures with the file name looked up in the
 * library.
 */
#include "sharing/UploadRows.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "sharing/ConnectionUpload.h"
#include "sharing/PresentUploadConnections.h"
#include "sharing/SharedFileLst.h"

namespace {
const char* StateName(uint8_t stopState) {
    switch (stopState) {
    case tConnectionUpload::Sending:
        return "sending";
    case tConnectionUpload::Complete:
        return "complete";
    // Every state other than Sending and Complete is reported as stopped.
    default:
        return "stopped";
    }
}
} // namespace

std::vector<UploadRow> UploadRows() {
    std::vector<UploadRow> rows;
    if (!PresentUploadConnections) return rows;
    for (tConnectionUpload* upload : PresentUploadConnections->Items) {
        // The connection holds an index and not the file, so the lookup can fail; the upload is
        // then still listed, with an empty name.
        const TSharedFile* file =
            Branches.library ? Branches.library->FindFileByIndex(upload->FileIndex) : nullptr;
        rows.push_back({UnpadAddress(upload->PeerAddress), upload->FileIndex,
                        file ? std::string(file->FileName()) : std::string(), upload->RangeStart,
                        upload->RangeEnd, upload->BytesSent(), upload->UploadSpeed.RecentRate(),
                        StateName(upload->StopState)});
    }
    return rows;
}

std::vector<UploadChartRow> UploadChartCommandRows() {
    if (!Branches.library) return {};
    // Follows the mode chosen in the chart's settings, so the command and the panel rank alike.
    // Without a chart node the order is by bytes.
    const int mode =
        Branches.uploadChart ? Branches.uploadChart->ChartSortMode : tUploadChart::SortOnBytes;
    return UploadChartRows(*Branches.library, mode);
}
