#pragma once
// The files uploaded most; built anew at every start.
#include "core/Data.h"

class tUploadChart : public TData {
public:
    tUploadChart();

    std::string GetCaption() const override { return "Upload top 20"; }
    std::string GetTitle() const override { return "Upload top 20"; }
};
