#pragma once
// The last 24 hours of traffic as bars, drawn above the Network node's table.
#include <QWidget>
#include <array>

struct HourTraffic {
    double download = 0, upload = 0; // bytes per second, averaged over the hour
};

// Hour 0 is the current hour, 23 the oldest, from the program's traffic samples.
std::array<HourTraffic, 24> TrafficByHour(double now);

class TrafficChart : public QWidget {
    Q_OBJECT
public:
    explicit TrafficChart(QWidget* parent = nullptr);
    void SetHours(const std::array<HourTraffic, 24>& hours);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<HourTraffic, 24> hours_{};
};

class WidgetPanelBuilder;
// Adds the chart to a detail panel's free area; returns the room it takes at the top.
int AddTrafficChart(WidgetPanelBuilder& panel);
