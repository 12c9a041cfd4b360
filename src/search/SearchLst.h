#pragma once
// The standing searches.
#include "core/Data.h"

class TSearchLst : public TData {
public:
    TSearchLst();

    std::string GetCaption() const override { return "Search"; }
    std::string GetTitle() const override { return "Search"; }
};
