#pragma once
// Small controls of the detail panels: the round download gauge and a label that reports
// double clicks.
#include <QLabel>
#include <QWidget>
#include <functional>

class GaugeWidget : public QWidget {
    Q_OBJECT
public:
    explicit GaugeWidget(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetPercent(int percent);
    int Percent() const { return percent_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_ = 0;
};

// Runs a handler on double clicks of the widget it watches.
class DoubleClickFilter : public QObject {
    Q_OBJECT
public:
    DoubleClickFilter(QWidget* watched, std::function<void()> handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> handler_;
};
