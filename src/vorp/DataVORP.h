#pragma once
// Groups the overlay's lists; only the overlay node list is saved.
#include "core/Data.h"

class TDataVORP : public TData {
public:
    TDataVORP();
    void LoadChild(TextFile& f, uint8_t tag) override;
};
