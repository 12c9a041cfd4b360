#pragma once
// Downloads completed lately.
#include "core/Data.h"

class tRecentDownloadLst : public TData {
public:
    tRecentDownloadLst();

    std::string GetCaption() const override { return "Recent downloads"; }
    std::string GetTitle() const override { return "Recent downloads"; }
};
