#pragma once
// What peers say our address is ("Remote-IP"). One peer alone could move us anywhere, and a
// node that takes a false address for its own refuses its real peers, so a new address is
// taken only when two different peers report it; an address fixed on the command line
// (--bind) is never replaced.
#include <string>

class tExternalAddressClaims {
public:
    // reporter: the peer's padded address; claimed: the well-formed address it saw us at.
    void Hear(const std::string& reporter, const std::string& claimed);
    void Reset();

private:
    std::string claimed_; // padded; the newest claim that no second peer has backed yet
    std::string reporter_;
};

extern tExternalAddressClaims ExternalAddressClaims;
