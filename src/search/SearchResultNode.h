#pragma once
// One node that announced the file of a search result.
#include "core/Data.h"

class TSearchResult_Node : public TData {
public:
    TSearchResult_Node();

    std::string Address; // padded form; the key of the node within its result
    std::string NodeFileName;
    int32_t Port = 0;
    int32_t FileIndex = 0;
    bool Announced = false; // from an overlay announcement rather than a query hit
    std::string Hash;       // the SHA-1 the node announced, if any; not saved

    // Leaf record: no children, no closing tag. Files before format 5 carry no node name;
    // the caller fills it beforehand.
    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
};
