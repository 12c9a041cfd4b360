#pragma once
// Verdicts on addresses that offered files; never saved.
#include "core/Data.h"

class tValidateIPLst : public TData {
public:
    tValidateIPLst();
};
