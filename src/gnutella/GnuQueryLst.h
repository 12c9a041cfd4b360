#pragma once
// Query routing records.
#include "core/Data.h"

class tGnuQueryLst : public TData {
public:
    tGnuQueryLst();
};
