/*
 * Stores a query's route and text; deleting the record unlinks it through its parent's
 * RemoveChild.
 */
#include "gnutella/GnuQuery.h"

tGnuQuery::tGnuQuery(const TGuid& id, std::string originIP, std::string searchText, uint8_t hops)
    : Id(id), OriginIP(std::move(originIP)), SearchText(std::move(searchText)), Hops(hops) {}

tGnuQuery::~tGnuQuery() {
    if (Parent) Parent->RemoveChild(this);
}
