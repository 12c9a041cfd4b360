#pragma once
// Groups the Gnutella lists; only the node cache and the blocked nodes are saved.
#include "core/Data.h"

class TDataGnutella : public TData {
public:
    TDataGnutella();
    void LoadChild(TextFile& f, uint8_t tag) override;
};
