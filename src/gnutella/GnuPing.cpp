/*
 * Stores one ping's route; deleting the record unlinks it from its parent list.
 */
#include "gnutella/GnuPing.h"

tGnuPing::tGnuPing(const TGuid& id, std::string_view originIP, uint8_t hops)
    : Id(id), OriginIP(originIP), Hops(hops) {}

tGnuPing::~tGnuPing() {
    if (Parent) Parent->RemoveChild(this);
}
