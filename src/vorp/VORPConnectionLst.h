#pragma once
// Open overlay connections.
#include "core/Data.h"

class TVORPConnectionLst : public TData {
public:
    TVORPConnectionLst();
};
