#pragma once
// Small helpers for writing wire bytes in tests.
#include "platform/Guid.h"

#include <initializer_list>
#include <string>

inline std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

inline std::string GuidBytes(const TGuid& guid) {
    return std::string(guid.begin(), guid.end());
}
