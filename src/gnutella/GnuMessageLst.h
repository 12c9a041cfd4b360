#pragma once
// Inbound descriptor queue, oldest first.
#include "core/Data.h"

class tGnuMessageLst : public TData {
public:
    static constexpr int Capacity = 750;

    tGnuMessageLst();

    // Frees the oldest messages above Capacity.
    void AddChild(TData* child) override;
    void Changed() override {}
};
