// The upload chart: the top 20 by bytes and by times uploaded, and the grid it shows.
#include "SharingFixture.h"

#include "core/Format.h"
#include "sharing/FrameSettingsUploadChart.h"
#include "sharing/SharedFileLst.h"
#include "sharing/UploadChart.h"
#include "sharing/UploadRows.h"

#include <gtest/gtest.h>

#include <map>

namespace {
// The label texts and the grid's cells by (column, row).
class ChartPanel : public PanelBuilder {
public:
    std::vector<std::string> labels;
    std::map<std::pair<int, int>, std::string> cells;
    // Widths are kept in the order of the calls and the column number is dropped, so comparing the
    // whole vector also checks that the columns are sized from left to right.
    std::vector<int> widths;
    int columns = 0, rows = 0;

    // The returned ids are fixed numbers, one per kind of control. SetGridCell ignores the id it
    // gets, so this panel suits a builder with a single grid; the cells of a second one would
    // overwrite the first.
    int AddLabel(int, int, int, const std::string& text, const PanelFont&) override {
        labels.push_back(text);
        return 1;
    }
    int AddFramedPanel(int, int, int, int, int, uint32_t) override { return 2; }
    int AddTextGrid(int, int, int, int, int, int c, int r) override {
        columns = c;
        rows = r;
        return 3;
    }
    void SetGridColumnWidth(int, int, int width) override { widths.push_back(width); }
    void SetGridCell(int, int column, int row, const std::string& text) override {
        cells[{column, row}] = text;
    }
    int AddLink(int, int, int, const std::string&, const std::string&) override { return 4; }
    int AddGauge(int, int, int, int, int, int) override { return 5; }
    void SetGauge(int, int) override {}
    void SetText(int, const std::string&) override {}
    void OnDoubleClick(int, std::function<void()>) override {}
    void SetVisible(int, bool) override {}

    // A cell that was not written reads as an empty string, the same as one written empty.
    std::string Cell(int column, int row) const {
        const auto found = cells.find({column, row});
        return found == cells.end() ? "" : found->second;
    }
};

class UploadChartTest : public SharingTest {
protected:
    // The drivers must run before AddShare, which works on them, and the directory is made before
    // it is shared. Clearing PendingFiles leaves nothing queued, so the files in the library are
    // those that Add puts there.
    UploadChartTest() {
        StartDrivers();
        std::filesystem::create_directories(Base() + "/Share");
        TShare* added = nullptr;
        shares->AddShare(Base() + "/Share", true, false, &added);
        Branches.shares->PendingFiles.clear();
    }

    // The file must exist on disk before it is registered. The upload count is set by hand,
    // without any transfer, and the returned reference is to the library's own object.
    TSharedFile& Add(const std::string& name, size_t size, int32_t uploaded) {
        const uint32_t index = library->AddFile(WriteFile("Share/" + name, size), "", 0);
        TSharedFile& file = *Branches.library->FindFileByIndex(index);
        file.UploadedBytes = uploaded;
        return file;
    }

    // Reduces the rows to bare file names in chart order. Without a slash, rfind gives npos, and
    // npos + 1 wraps to 0, which keeps the whole path.
    static std::vector<std::string> Paths(const std::vector<UploadChartRow>& rows) {
        std::vector<std::string> names;
        for (const UploadChartRow& row : rows)
            names.push_back(row.fullPath.substr(row.fullPath.rfind('/') + 1));
        return names;
    }

    tUploadChart& chart() { return *Branches.uploadChart; }
};
using Names = std::vector<std::string>;
} // namespace

TEST_F(UploadChartTest, BytesAndTimesRankDifferently) {
    // By bytes large.iso leads with 50000 against 2000. By times small.mp3 leads, since 2000 /
    // 1000 is 2.0 and 50000 / 100000 is only 0.5.
    Add("small.mp3", 1000, 2000);    // twice in full
    Add("large.iso", 100000, 50000); // half
    Add("never.txt", 10, 0);
    EXPECT_EQ(Paths(UploadChartRows(*Branches.library, tUploadChart::SortOnBytes)),
              (Names{"large.iso", "small.mp3", "never.txt"}))
        << "fewer than 20: every file, the never uploaded one too";
    const auto byTimes = UploadChartRows(*Branches.library, tUploadChart::SortOnTimes);
    EXPECT_EQ(Paths(byTimes), (Names{"small.mp3", "large.iso", "never.txt"}));
    EXPECT_DOUBLE_EQ(byTimes[0].timesUploaded, 2.0);
    EXPECT_EQ(byTimes[0].place, 1);
    EXPECT_EQ(byTimes[2].place, 3);
}

TEST_F(UploadChartTest, TwentyFilesInGroupsOfThree) {
    // File i is 100 bytes long with 100 * i bytes uploaded, so it counts i times. The top 20 run
    // from f124 down to f105, and f100 to f104 drop out.
    for (int i = 0; i < 25; ++i)
        Add("f" + std::to_string(100 + i) + ".dat", 100, 100 * i);
    ChartPanel panel;
    chart().BuildDetailPanel(panel);
    EXPECT_EQ(panel.labels, Names{"Top 20 - Sorted on MB uploaded"});
    EXPECT_EQ(panel.columns, 5);
    // Place p stands in row 3 + (p - 1) + (p - 1) / 3 in whole numbers: place 7 in 3 + 6 + 2 = 11
    // and place 20 in 3 + 19 + 6 = 28, which makes 29 rows.
    EXPECT_EQ(panel.rows, 29);
    EXPECT_EQ(panel.widths, (std::vector<int>{18, 68, 68, 78, 800}));
    EXPECT_EQ(panel.Cell(0, 0), "#.");
    EXPECT_EQ(panel.Cell(3, 0), "Times  ");
    EXPECT_EQ(panel.Cell(3, 1), "uploaded  ");

    const int rowsOfPlaces[] = {3, 4, 5, 7, 8, 9, 11};
    for (int place = 1; place <= 7; ++place)
        EXPECT_EQ(panel.Cell(0, rowsOfPlaces[place - 1]), std::to_string(place));
    EXPECT_EQ(panel.Cell(0, 6), "") << "a blank row after every third";
    EXPECT_EQ(panel.Cell(0, 28), "20");
    EXPECT_EQ(panel.Cell(4, 3), Base() + "/Share/f124.dat");
    EXPECT_EQ(panel.Cell(1, 3), FormatSize(100));
    EXPECT_EQ(panel.Cell(2, 3), FormatSize(2400));
    EXPECT_EQ(panel.Cell(3, 3), "24.000   ");
    EXPECT_EQ(panel.Cell(4, 28), Base() + "/Share/f105.dat");
    EXPECT_EQ(UploadChartCommandRows().size(), 20u);
}

TEST_F(UploadChartTest, SettingsSwitchTheSortModeWhichIsNotSaved) {
    Add("a.mp3", 1000, 2000);
    Add("b.iso", 100000, 50000);
    EXPECT_EQ(chart().ChartSortMode, tUploadChart::SortOnBytes);
    // The scripted dialog runs this before Accept, so the form must already show the current mode,
    // 0 for bytes. The cast to a reference throws if another kind of dialog opens.
    io.fill = [](EditFrame& frame) {
        auto& settings = dynamic_cast<TFrameSettingsUploadChart&>(frame);
        EXPECT_EQ(settings.rgSortChart, 0);
        settings.rgSortChart = 1;
    };
    chart().SettingsDialog();
    EXPECT_EQ(io.Last().caption, "Settings");
    EXPECT_EQ(chart().ChartSortMode, tUploadChart::SortOnTimes);
    ChartPanel panel;
    chart().BuildDetailPanel(panel);
    EXPECT_EQ(panel.labels, Names{"Top 20 - Sorted on times uploaded"});
    EXPECT_EQ(Paths(UploadChartCommandRows()), (Names{"a.mp3", "b.iso"}));

    EXPECT_FALSE(chart().Persistent);
    // A fresh chart starts on bytes although the running one was just switched, so the mode
    // belongs to the object and is not shared.
    EXPECT_EQ(tUploadChart().ChartSortMode, tUploadChart::SortOnBytes);
}

TEST(ThreeDecimals, GroupsThousandsAndKeepsThreeDecimals) {
    EXPECT_EQ(ThreeDecimals(2), "2.000");
    EXPECT_EQ(ThreeDecimals(0.5), "0.500");
    // The fourth decimal is rounded, .8915 to .892, and spaces part the thousands.
    EXPECT_EQ(ThreeDecimals(1234567.8915), "1 234 567.892");
    EXPECT_EQ(ThreeDecimals(0), "0.000");
}
