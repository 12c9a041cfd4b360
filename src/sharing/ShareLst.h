#pragma once
// The shared directories.
#include "core/Data.h"

class TShareLst : public TData {
public:
    TShareLst();

    std::string GetCaption() const override { return "Shares"; }
    std::string GetTitle() const override { return "Shares"; }
};
