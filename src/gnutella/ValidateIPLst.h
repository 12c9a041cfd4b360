#pragma once
// Verdicts of IP validation for the last MaxEntries addresses asked, oldest first; never
// saved. Addresses compare as exact texts (the padded form).
#include "core/Data.h"

#include <string_view>

class tValidateIP : public TData {
public:
    std::string Address;
    uint8_t Verdict = 0; // 1 acceptable, 0 refused
};

class tValidateIPLst : public TData {
public:
    static constexpr int MaxEntries = 100;

    tValidateIPLst();

    // The newest entry for the address, moved to the newest place; none when not cached.
    tValidateIP* Recall(std::string_view address);
    // Appends an entry, freeing the oldest above MaxEntries.
    void Remember(std::string_view address, bool acceptable);
};
