/*
 * Ranks the library's files by upload and shows the leaders in a text grid. UploadChartRows makes
 * the ranking as plain data from a library and a mode, and BuildDetailPanel formats it into cells.
 * ChartSortMode links the parts: the settings dialog changes it, and the panel reads it for its
 * title and its order.
 */
#include "sharing/UploadChart.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/UserIO.h"
#include "sharing/FrameSettingsUploadChart.h"
#include "sharing/SharedFileLst.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr int HelpTopic = 566;
// Grid rows 0 and 1 hold the headings, which take two lines in the "Times uploaded" column, and
// row 2 stays blank.
constexpr int FirstRow = 3;
constexpr int GridColumns = 5;
// Must cover the last place: place 20 falls on row 28, so 29 rows are just enough. A larger
// ChartSize needs more rows here.
constexpr int GridRows = 29;
constexpr int ColumnWidths[GridColumns] = {18, 68, 68, 78, 800};

// The cast keeps the fraction: 1500 bytes uploaded of a 1000 byte file give 1.5, not 1. An empty
// file counts as 0 instead of dividing by zero.
double TimesUploaded(const TSharedFile& file) {
    return file.FileSize > 0 ? double(file.UploadedBytes) / file.FileSize : 0.0;
}
} // namespace

tUploadChart::tUploadChart() {
    Persistent = false;
    Tag = 26;
    ShowInTree = true;
    HasList = false;
    ImageIndex = 16;
    DetailHeight = 500;
}

// Sorts pointers and puts just the leading files in order, so paths are fetched for the rows
// returned and not for the whole library. With fewer than 20 files the list is shorter, and an
// empty library gives no rows.
std::vector<UploadChartRow> UploadChartRows(const TSharedFileLst& library, int mode) {
    std::vector<const TSharedFile*> files;
    files.reserve(std::size_t(library.ChildCount));
    for (const TData* c = library.FirstChild; c; c = c->Next)
        files.push_back(static_cast<const TSharedFile*>(c));
    const std::size_t count = std::min<std::size_t>(files.size(), tUploadChart::ChartSize);
    // The reverse of the library's order for the mode: a strict total order, so the top
    // of a partial sort is the walk's first files.
    std::partial_sort(files.begin(), files.begin() + std::ptrdiff_t(count), files.end(),
                      [&library, mode](const TSharedFile* a, const TSharedFile* b) {
                          return library.CompareChildren(mode, b, a);
                      });
    std::vector<UploadChartRow> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const TSharedFile& file = *files[i];
        rows.push_back(
            {int(i) + 1, file.FileSize, file.UploadedBytes, TimesUploaded(file), file.FullPath()});
    }
    return rows;
}

// The division adds one blank row after every third place: place 3 is on row 5, place 4 on row 7
// (3 + 3 + 1).
int UploadChartGridRow(int place) {
    return FirstRow + (place - 1) + (place - 1) / 3;
}

// Rounds once, to whole thousandths, so a carry reaches the integer part: 1.9996 becomes 2000
// thousandths and then "2.000". The sign is taken from the rounded value, so -0.0001 gives "0.000"
// without a minus.
std::string ThreeDecimals(double value) {
    const int64_t thousandths = std::llround(value * 1000.0);
    const int64_t magnitude = std::llabs(thousandths);
    return (thousandths < 0 ? "-" : "") + FormatCount(magnitude / 1000) + "." +
           ZeroPad(magnitude % 1000, 3);
}

void tUploadChart::BuildDetailPanel(PanelBuilder& panel) {
    panel.AddLabel(0, 10, 1,
                   ChartSortMode == SortOnBytes ? "Top 20 - Sorted on MB uploaded"
                                                : "Top 20 - Sorted on times uploaded");
    const int grid = panel.AddTextGrid(0, 5, 30, 700, 450, GridColumns, GridRows);
    for (int c = 0; c < GridColumns; ++c)
        panel.SetGridColumnWidth(grid, c, ColumnWidths[c]);
    const char* const headers[GridColumns] = {"#.", "Size", "Uploaded", "Times  ", "File"};
    for (int c = 0; c < GridColumns; ++c)
        panel.SetGridCell(grid, c, 0, headers[c]);
    panel.SetGridCell(grid, 3, 1, "uploaded  ");
    // The headings are already set, so without a library the panel shows an empty chart.
    if (!Branches.library) return;
    for (const UploadChartRow& row : UploadChartRows(*Branches.library, ChartSortMode)) {
        const int r = UploadChartGridRow(row.place);
        panel.SetGridCell(grid, 0, r, std::to_string(row.place));
        panel.SetGridCell(grid, 1, r, FormatSize(row.fileSize));
        panel.SetGridCell(grid, 2, r, FormatSize(row.uploadedBytes));
        panel.SetGridCell(grid, 3, r, ThreeDecimals(row.timesUploaded) + "   ");
        panel.SetGridCell(grid, 4, r, row.fullPath);
    }
}

void tUploadChart::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, HelpTopic);
    bar.AddLeft(
        "Settings", 2, [this] { SettingsDialog(); }, 1);
}

void tUploadChart::SettingsDialog() {
    if (!UserIO) return;
    TFrameSettingsUploadChart frame;
    frame.rgSortChart = ChartSortMode == SortOnBytes ? 0 : 1;
    // A cancelled dialog leaves the mode as it was and skips Changed().
    if (!UserIO->Dialog(frame)) return;
    ChartSortMode = frame.rgSortChart == 1 ? SortOnTimes : SortOnBytes;
    Changed();
}
