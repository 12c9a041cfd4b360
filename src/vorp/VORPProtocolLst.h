#pragma once
// Overlay protocol versions.
#include "core/Data.h"

class TVORPProtocolLst : public TData {
public:
    TVORPProtocolLst();
};
