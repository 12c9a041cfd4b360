#pragma once
// The node cache.
#include "core/Data.h"

class TNodeLst : public TData {
public:
    TNodeLst();
};
