/*
 * A single-shot timer stands for the pending call: requests made while it runs change nothing, and
 * the first one after it fires starts a new wait.
 */
#include "platform/CoalescedCall.h"

#include <QTimer>

CoalescedCall::CoalescedCall(int delayMs, std::function<void()> call)
    : timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    timer_->setInterval(delayMs);
    QObject::connect(timer_.get(), &QTimer::timeout, std::move(call));
}

// Defined here because unique_ptr needs the complete QTimer to delete it.
CoalescedCall::~CoalescedCall() = default;

void CoalescedCall::Request() {
    if (!timer_->isActive()) timer_->start();
}
