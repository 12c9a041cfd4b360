#pragma once
// The one question asked before the program accepts a connection, records a node or trusts
// a result: is this address acceptable? Callers pass the padded form; the verdict cache and
// the blocked list compare exact texts.
#include "core/Address.h"

#include <string_view>

class tDPTValidateIP {
public:
    // Refused: malformed, broadcast, zero, our own external address, a spoof range, blocked.
    // A cached verdict answers first; remember caches a new one.
    bool IsAcceptable(std::string_view address, bool remember);
    void RememberRefused(std::string_view address);
    // Four parts separated by ".", each of 1 to 3 decimal digits (no range check).
    static bool IsWellFormed(std::string_view address);
    // Blocks the address in the blocked list; its cached verdict turns to refused at once.
    void Block(std::string_view address);
    void BlockRecord(const TAddressRecord& address);
};

extern tDPTValidateIP DPTValidateIP;
