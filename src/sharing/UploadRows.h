#pragma once
// The data behind the control commands "uploads" and "upload-chart", as plain rows.
#include "sharing/UploadChart.h"

#include <cstdint>
#include <string>
#include <vector>

struct UploadRow {
    std::string peer; // dotted address
    uint32_t fileIndex = 0;
    std::string fileName; // empty when the file left the library
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    int64_t sent = 0;
    double speed = 0; // bytes per second, recent
    // "sending", "complete" or "stopped".
    std::string state;
};
// The current uploads in list order.
std::vector<UploadRow> UploadRows();

// The chart in its current sort mode.
std::vector<UploadChartRow> UploadChartCommandRows();
