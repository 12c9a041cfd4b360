#pragma once
// Groups the branches that are kept but not shown: overlay, Gnutella, remote settings,
// statistics, address verdicts and recent files.
#include "core/Data.h"

class TDataSystem : public TData {
public:
    TDataSystem();
    void LoadChild(TextFile& f, uint8_t tag) override;
};
