#pragma once
// Addresses the program refuses for good: senders of too many bad blocks and of fabricated
// results. At most MaxBlocked, oldest first. Addresses compare as exact texts (the padded
// form).
#include "core/Data.h"

#include <string_view>

class tBLockedNode : public TData {
public:
    tBLockedNode();
    std::string Address;

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
};

class tBlockedNodeLst : public TData {
public:
    static constexpr int MaxBlocked = 100;

    tBlockedNodeLst();

    void LoadChild(TextFile& f, uint8_t tag) override;

    // Adds the address unless it is blocked already, turns its cached verdict to refused
    // and frees the oldest entry above MaxBlocked.
    void Block(std::string_view address);
    void BlockRecord(const TAddressRecord& address);
    bool IsBlocked(std::string_view address) const;

private:
    void DropOldest();
};
