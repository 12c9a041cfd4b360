#pragma once
// The protocol versions this node speaks, one object each, created with the tree.
#include "core/Data.h"

#include <cstdint>

class TVorpProtocol;

class TVORPProtocolLst : public TData {
public:
    TVORPProtocolLst();

    uint16_t LowestVersion = 1;
    uint16_t HighestVersion = 2;
    uint16_t PreferredVersion = 2;

    // None for a version we do not speak.
    TVorpProtocol* FindVersion(int version) const;
};
