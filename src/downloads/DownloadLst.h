#pragma once
// The downloads and their sources.
#include "core/Data.h"

class TDownloadLst : public TData {
public:
    TDownloadLst();

    std::string GetCaption() const override { return "Downloads"; }
    std::string GetTitle() const override { return "Downloads"; }
};
