#include "gnutella/GnuPing.h"

tGnuPing::tGnuPing(const TGuid& id, std::string originIP, uint8_t hops)
    : Id(id), OriginIP(std::move(originIP)), Hops(hops) {}

tGnuPing::~tGnuPing() {
    if (Parent) Parent->RemoveChild(this);
}
