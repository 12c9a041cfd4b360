/*
 * Shows average traffic per hour and holds the Stealth mode setting. BuildTrafficTable sorts the
 * statistic samples into 24 hourly sums and returns text rows, which BuildDetailPanel copies cell
 * by cell into a grid. The setting is saved ahead of the base class's data, and ToggleStealth
 * flips it once the user agrees.
 */
#include "gnutella/DataNetwork.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "core/UserIO.h"
#include "gnutella/Statistic.h"
#include "platform/Clock.h"
#include "web/DataVandrel.h"

#include <cmath>

namespace {
constexpr uint32_t TooltipBackground = 0xFFFFE1;

struct Sums {
    int count = 0;
    double download = 0, upload = 0, in = 0, out = 0;
    void Add(const TStatistic& s) {
        ++count;
        download += s.Download;
        upload += s.Upload;
        in += s.MessagesIn;
        out += s.MessagesOut;
    }
    void Fill(std::vector<std::string>& row) const {
        // Leaves the four speed cells empty and avoids a division by zero when no sample fell into
        // the period.
        if (count == 0) return;
        row[2] = FormatSpeed(download / count);
        row[3] = FormatSpeed(upload / count);
        row[4] = FormatSpeed(in / count);
        row[5] = FormatSpeed(out / count);
    }
};
} // namespace

TDataNetwork::TDataNetwork() {
    Persistent = true;
    Tag = 20;
    ShowInTree = true;
    ImageIndex = 7;
    HasList = false;
    DetailHeight = 900;
}

void TDataNetwork::SaveToFile(TextFile& f) {
    // LoadFromFile reads in this same order; moving the flag on one side alone would shift
    // everything read after it.
    WriteBoolean(f, StealthMode);
    TData::SaveToFile(f);
}

void TDataNetwork::LoadFromFile(TextFile& f) {
    // Format versions 4 and 5 have no Stealth mode field.
    StealthMode = Branches.root && Branches.root->DataFileVersion >= 6 ? ReadBoolean(f) : false;
    TData::LoadFromFile(f);
}

void TDataNetwork::LoadChild(TextFile& f, uint8_t tag) {
    LoadFixedBranch(*this, tag, f);
}

// The newest hour comes first. At 14:20, row 1 is the running hour from 14:00, and row 24 is the
// one that began at 15:00 yesterday. Samples outside these 24 hours are left out, also those later
// than the running hour.
TrafficRows BuildTrafficTable(const TStatisticLst& samples, double now) {
    TrafficRows rows(27, std::vector<std::string>(6));
    rows[0] = {"  Time", "Running", "Download", "Upload", "Incoming", "Outgoing"};
    const double oneHour = 1.0 / 24.0;
    // Hour starts are computed from whole minutes so that rounding never moves a sample.
    const double currentHourStart = std::floor(now * 24.0 + 1e-9) / 24.0;
    const double oldestStart = currentHourStart - 23 * oneHour;
    std::array<Sums, 24> hours;
    Sums all;
    for (const TData* n = samples.FirstChild; n; n = n->Next) {
        const auto& s = static_cast<const TStatistic&>(*n);
        if (s.Time < oldestStart || s.Time >= currentHourStart + oneHour) continue;
        // Counts whole hours back from the end of the running hour. With that end at 15:00, a
        // sample of 14:05 is 0.92 hours back and gives 0; one of exactly 13:00 is 2 hours back,
        // and the small subtraction makes it 1, the hour it starts.
        const int back = int(std::floor((currentHourStart + oneHour - s.Time) * 24.0 - 1e-9));
        // Rounding at the edges could still give -1 or 24, which must not index the array.
        if (back < 0 || back > 23) continue;
        hours[size_t(back)].Add(s);
        all.Add(s);
    }
    for (int r = 1; r <= 24; ++r) {
        // The added 1e-7 days, about 9 ms, keep an hour start that rounded slightly low from
        // decoding as the hour before.
        const int hour = Clock::Decode(currentHourStart - (r - 1) * oneHour + 1e-7).hour;
        auto& row = rows[size_t(r)];
        row[0] = "  " + ZeroPad(hour, 2) + ":00 - " + ZeroPad(hour + 1, 2) + ":00";
        const Sums& h = hours[size_t(r - 1)];
        // One sample more or less than 60 is shown as a full hour, while 58 stays 58. The averages
        // still divide by the real count.
        const int shown = h.count == 59 || h.count == 61 ? 60 : h.count;
        row[1] = std::to_string(shown) + "/60 ";
        h.Fill(row);
    }
    // Row 25 stays blank above the average. Each sample weighs the same here, not each hour: 60
    // samples at 2 and 20 at 6 average 240 / 80 = 3, not 4.
    rows[26][0] = "  Average";
    all.Fill(rows[26]);
    return rows;
}

void TDataNetwork::BuildDetailPanel(PanelBuilder& panel) {
    const int frame = panel.AddFramedPanel(0, 10, 20, 420, 475, TooltipBackground);
    panel.AddLabel(frame, 5, 5, " Traffic over the last 24 hours",
                   PanelFont{"Times New Roman", 20, StyleBold, 0});
    panel.AddLabel(frame, 175, 38, "Files");
    panel.AddLabel(frame, 285, 38, "Messages");
    // The grid starts at 65 and is 410 high, so it ends at the frame's lower edge of 475. Its 6
    // columns and 27 rows must match the table's size, as the loops below rely on both.
    const int grid = panel.AddTextGrid(frame, 0, 475 - 410, 420, 410, 6, 27);
    const int widths[6] = {72, 48, 70, 70, 70, 70};
    for (int c = 0; c < 6; ++c)
        panel.SetGridColumnWidth(grid, c, widths[c]);
    // Without statistics the grid gets no text at all, not even the header row.
    if (Branches.statistics) {
        const TrafficRows rows = BuildTrafficTable(*Branches.statistics, Now());
        for (int r = 0; r < 27; ++r)
            for (int c = 0; c < 6; ++c)
                panel.SetGridCell(grid, c, r, rows[size_t(r)][size_t(c)]);
    }
    panel.AddLabel(0, 10, 510, StealthMode ? "Stealth mode = active" : "Stealth mode = off",
                   PanelFont{"", 0, StyleBold, 0xFFFFFF});
}

void TDataNetwork::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, 560);
    bar.AddLeft(
        "Stealth", 1, [this] { ToggleStealth(); }, 1);
}

void TDataNetwork::ToggleStealth() {
    const std::string s = StealthMode ? "on" : "off";
    const std::string other = StealthMode ? "off" : "on";
    // With no UserIO there is nobody to ask, so the setting stays as it is.
    if (UserIO &&
        UserIO->Question("Stealth mode",
                         "Stealth mode is " + s + "\rSwitch to stealth mode is " + other + "?",
                         "Stealth mode is a privacy protection setting.\rUsers running in Stealth "
                         "mode only share files over the encrypted\rprivacy-protected part of the "
                         "network.\rCurrently stealth is " +
                             s + ". Press yes to switch stealth " + other + "."))
        StealthMode = !StealthMode;
    Changed();
}
