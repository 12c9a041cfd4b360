#pragma once
// Known overlay nodes.
#include "core/Data.h"

class TVORPNodeLst : public TData {
public:
    TVORPNodeLst();
};
