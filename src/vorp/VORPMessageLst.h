#pragma once
// Queued overlay messages.
#include "core/Data.h"

class TVORPMessageLst : public TData {
public:
    TVORPMessageLst();
};
