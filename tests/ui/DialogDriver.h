#pragma once
// Answers the modal windows a test's action opens: each step waits for the next new modal
// window, then acts on it.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

class DialogDriver {
public:
    using Step = std::function<void(QWidget& dialog)>;

    // Queues a step for the next modal window that opens.
    void Then(Step step) {
        steps_.push_back(std::move(step));
        Arm();
    }
    bool Done() const { return steps_.empty(); }
    std::vector<QString> captions; // window titles of the modal windows met

private:
    void Arm() {
        if (armed_) return;
        armed_ = true;
        QTimer::singleShot(10, &context_, [this] { Poll(); });
    }
    void Poll() {
        armed_ = false;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != last_ && !steps_.empty()) {
            last_ = modal;
            captions.push_back(modal->windowTitle());
            Step step = std::move(steps_.front());
            steps_.pop_front();
            // A step may open the next window itself and wait in it.
            if (!steps_.empty()) Arm();
            step(*modal);
        } else if (!modal) {
            last_ = nullptr;
        }
        if (!steps_.empty()) Arm();
    }

    QObject context_; // the timer dies with the driver
    std::deque<Step> steps_;
    QPointer<QWidget> last_;
    bool armed_ = false;
};

// Runs the event loop until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
