#pragma once
// The files offered to peers.
#include "core/Data.h"

class TSharedFileLst : public TData {
public:
    TSharedFileLst();

    // Bytes uploaded from all files of the library.
    double TotalUploadedBytes() const;

    std::string GetCaption() const override { return "File library"; }
    std::string GetTitle() const override { return "File library"; }
};
