/*
 * Hashes each word of a name to a route-table slot and counts it there, so a slot stays present
 * until its last word goes.
 */
#include "sharing/QrpKeywordCounts.h"

void QrpKeywordCounts::Count(std::string_view name, uint32_t step) {
    if (counts_.empty()) {
        if (step != 1) return; // cleared with the list: nothing to take back
        counts_.resize(QrpTableSize);
    }
    // A removal's step of uint32_t(-1) wraps around, so adding it takes one off.
    for (std::string_view word : QrpWords(name))
        counts_[QrpHash(word, QrpTableBits)] += step;
}

QrpTable QrpKeywordCounts::Table() const {
    QrpTable table;
    for (uint32_t slot = 0; slot < counts_.size(); ++slot)
        if (counts_[slot] != 0) table.SetPresent(slot, true);
    return table;
}
