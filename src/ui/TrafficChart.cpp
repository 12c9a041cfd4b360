/*
 * Averages the stored traffic samples into 24 hourly slots and paints them as pairs of bars,
 * scaled to the highest rate among them. AddTrafficChart computes the slots once, hands them to a
 * new chart and places that in the panel; the chart keeps its own copy, so later samples show only
 * after another SetHours. Slot 0 is the current hour in the data, while painting runs from slot 23
 * down to 0.
 */
#include "ui/TrafficChart.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "gnutella/Statistic.h"
#include "ui/QtText.h"
#include "ui/WidgetPanelBuilder.h"

#include <QPainter>
#include <cmath>

namespace {
constexpr int ChartLeft = 10, ChartTop = 8, ChartWidth = 420, ChartHeight = 130;
const QColor DownloadColour(0, 128, 255);
const QColor UploadColour(255, 160, 0);
} // namespace

std::array<HourTraffic, 24> TrafficByHour(double now) {
    std::array<HourTraffic, 24> hours{};
    std::array<int, 24> counts{};
    if (!Branches.statistics) return hours;
    const double hour = 1.0 / 24.0;
    // Times are in days, so multiplying by 24 gives hours. The small addition keeps a time that
    // rounding put just under a full hour from falling into the hour before.
    const double currentStart = std::floor(now * 24.0 + 1e-9) / 24.0;
    for (const TData* n = Branches.statistics->FirstChild; n; n = n->Next) {
        const auto& s = static_cast<const TStatistic&>(*n);
        // Counts back from the end of the current hour. With now at hour 14.5 that end is 15: a
        // sample at 13 lies 2 hours back, and the small subtraction makes it 1, the slot from 13
        // to 14. Samples at or past the end come out negative and are skipped.
        const int back = int(std::floor((currentStart + hour - s.Time) * 24.0 - 1e-9));
        if (back < 0 || back > 23) continue;
        hours[size_t(back)].download += s.Download;
        hours[size_t(back)].upload += s.Upload;
        ++counts[size_t(back)];
    }
    // Hours without samples stay at zero and are not divided.
    for (size_t i = 0; i < hours.size(); ++i)
        if (counts[i] > 0) {
            hours[i].download /= counts[i];
            hours[i].upload /= counts[i];
        }
    return hours;
}

TrafficChart::TrafficChart(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(255, 255, 225));
    setPalette(p);
}

void TrafficChart::SetHours(const std::array<HourTraffic, 24>& hours) {
    hours_ = hours;
    update();
}

void TrafficChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const int legend = fontMetrics().height() + 6;
    const QRect plot = rect().adjusted(8, legend, -8, -fontMetrics().height() - 6);
    // Starting at 1 keeps the bar heights from being divided by zero when there was no traffic.
    double top = 1;
    for (const HourTraffic& h : hours_)
        top = std::max({top, h.download, h.upload});
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRect(8, 2, width() - 16, legend), Qt::AlignLeft | Qt::AlignVCenter,
               "Traffic per hour");
    p.setFont(font());
    p.drawText(QRect(8, 2, width() - 16, legend), Qt::AlignRight | Qt::AlignVCenter,
               "max " + Qs(FormatSpeed(top)));
    const double slot = plot.width() / 24.0;
    for (int i = 0; i < 24; ++i) {
        // Oldest hour at the left, the current hour at the right.
        const HourTraffic& h = hours_[size_t(23 - i)];
        const double x = plot.left() + i * slot;
        // At 420 pixels wide the plot has 404, a slot about 16.8 and each bar about 7.4.
        const double barWidth = std::max(1.0, slot / 2 - 1);
        const double dh = h.download / top * plot.height();
        const double uh = h.upload / top * plot.height();
        p.fillRect(QRectF(x + 1, plot.bottom() - dh, barWidth, dh), DownloadColour);
        p.fillRect(QRectF(x + 1 + barWidth, plot.bottom() - uh, barWidth, uh), UploadColour);
    }
    p.setPen(Qt::gray);
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.setPen(Qt::black);
    const int textTop = plot.bottom() + 3;
    p.fillRect(QRect(8, textTop + 4, 10, 8), DownloadColour);
    p.drawText(QRect(22, textTop, 100, fontMetrics().height()), Qt::AlignLeft, "Download");
    p.fillRect(QRect(110, textTop + 4, 10, 8), UploadColour);
    p.drawText(QRect(124, textTop, 100, fontMetrics().height()), Qt::AlignLeft, "Upload");
    p.drawText(QRect(0, textTop, plot.right(), fontMetrics().height()), Qt::AlignRight,
               "24 hours ago ... now");
}

int AddTrafficChart(WidgetPanelBuilder& panel) {
    auto* chart = new TrafficChart;
    chart->resize(ChartWidth, ChartHeight);
    chart->SetHours(TrafficByHour(Now()));
    panel.AddWidget(chart, ChartLeft, ChartTop);
    return ChartTop + ChartHeight;
}
