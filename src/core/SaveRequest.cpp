/*
 * Keeps the bound save in one delayed call that requests go to; binding again replaces it, and an
 * empty function removes it.
 */
#include "core/SaveRequest.h"

#include "platform/CoalescedCall.h"

#include <memory>

namespace {
constexpr int SaveDelayMs = 2000;

std::unique_ptr<CoalescedCall>& PendingSave() {
    static std::unique_ptr<CoalescedCall> save;
    return save;
}
} // namespace

void RequestDataSave() {
    if (PendingSave()) PendingSave()->Request();
}

void BindDataSave(std::function<void()> save) {
    PendingSave() = save ? std::make_unique<CoalescedCall>(SaveDelayMs, std::move(save)) : nullptr;
}
