#pragma once
// The splash of start-up and shutdown: the program's name and version, a status line and
// the progress of the steps against the time they took last time.
#include <QWidget>

class QLabel;
class QProgressBar;

class TFrmSplash : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Startup, Shutdown };
    explicit TFrmSplash(Kind kind, QWidget* parent = nullptr);

    // Records the start and shows the window centred.
    void Begin(double startDays);
    void SetExpectedDuration(double days) { expected_ = days; }
    // After each step: the bar follows the elapsed share of the expected time; the
    // message loop runs either way.
    void Progress(double nowDays);
    int Percent() const;

private:
    QLabel* status_;
    QProgressBar* bar_;
    double start_ = 0;
    double expected_ = 0;
};
