#pragma once
// The files uploaded most: the top 20 of the library by bytes uploaded or by times
// uploaded (bytes divided by the file size); built anew whenever it is shown.
#include "core/Data.h"

#include <cstdint>
#include <string>
#include <vector>

class TSharedFile;
class TSharedFileLst;

class tUploadChart : public TData {
public:
    static constexpr int SortOnBytes = 80;
    static constexpr int SortOnTimes = 81;
    static constexpr int ChartSize = 20;

    tUploadChart();

    int32_t ChartSortMode = SortOnBytes; // not saved

    std::string GetCaption() const override { return "Upload top 20"; }
    std::string GetTitle() const override { return "Upload top 20"; }
    void BuildDetailPanel(PanelBuilder& panel) override;
    void FillButtonBar(ButtonBar& bar) override;

    void SettingsDialog();
};

struct UploadChartRow {
    int place = 0; // 1..20
    int32_t fileSize = 0;
    int32_t uploadedBytes = 0;
    double timesUploaded = 0;
    std::string fullPath;
};
// At most 20 files, the largest value of the mode first; ties as the library orders them.
std::vector<UploadChartRow> UploadChartRows(const TSharedFileLst& library, int mode);
// The grid row of the chart's place: rows of three with a blank row between the groups.
int UploadChartGridRow(int place);
// "###,##0.##0": blanks between thousands, three decimals.
std::string ThreeDecimals(double value);
