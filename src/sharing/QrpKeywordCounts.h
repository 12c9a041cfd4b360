#pragma once
// How many keywords of the library's names fall on each slot of the route table, kept as
// names come and go: the leaf's table follows from it without a walk over every name.
#include "gnutella/QrpTable.h"

#include <cstdint>
#include <string_view>
#include <vector>

class QrpKeywordCounts {
public:
    // A name leaves with the text it came with.
    void Add(std::string_view name) { Count(name, 1); }
    void Remove(std::string_view name) { Count(name, uint32_t(-1)); }
    void Clear() { counts_.clear(); }
    // The slots that some name's keyword falls on.
    QrpTable Table() const;

private:
    void Count(std::string_view name, uint32_t step);

    std::vector<uint32_t> counts_; // QrpTableSize entries once a name came
};
