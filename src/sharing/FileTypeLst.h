#pragma once
// The file types that searches filter by.
#include "core/Data.h"

class TFileTypeLst : public TData {
public:
    TFileTypeLst();

    std::string GetCaption() const override { return "File types"; }
    std::string GetTitle() const override { return "File types"; }
};
