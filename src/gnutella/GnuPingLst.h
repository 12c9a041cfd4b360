#pragma once
// Ping routing records.
#include "core/Data.h"

class tGnuPingLst : public TData {
public:
    tGnuPingLst();
};
