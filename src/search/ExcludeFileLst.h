#pragma once
// Files that searches never show.
#include "core/Data.h"

class tExcludeFileLst : public TData {
public:
    tExcludeFileLst();

    std::string GetCaption() const override { return "Files to exclude"; }
    std::string GetTitle() const override { return "Files to exclude"; }
};
