#pragma once
// Blocked node addresses.
#include "core/Data.h"

class tBlockedNodeLst : public TData {
public:
    tBlockedNodeLst();
};
