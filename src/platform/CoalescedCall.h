#pragma once
// Runs a function once, a fixed delay after the first of any number of requests: a burst
// of requests costs one call.
#include <functional>
#include <memory>

class QTimer;

class CoalescedCall {
public:
    CoalescedCall(int delayMs, std::function<void()> call);
    ~CoalescedCall();
    void Request();

private:
    std::unique_ptr<QTimer> timer_;
};
