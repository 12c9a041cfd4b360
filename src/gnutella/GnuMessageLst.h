#pragma once
// Inbound descriptor queue.
#include "core/Data.h"

class tGnuMessageLst : public TData {
public:
    tGnuMessageLst();
};
