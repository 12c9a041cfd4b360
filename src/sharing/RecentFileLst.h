#pragma once
// Files that peers offered lately.
#include "core/Data.h"

class tRecentFileLst : public TData {
public:
    tRecentFileLst();
};
