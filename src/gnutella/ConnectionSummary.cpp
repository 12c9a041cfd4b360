/*
 * Copies each connection into a row by position, so the values in the braces must follow the field
 * order of the struct; swapped integer counts would still compile.
 */
#include "gnutella/ConnectionSummary.h"

#include "gnutella/Connection.h"

std::vector<ConnectionSummary> SummarizeConnections() {
    std::vector<ConnectionSummary> list;
    if (!PresentConnections) return list;
    for (const tConnection* c : PresentConnections->Items)
        list.push_back({c->Address, c->Port, c->GetDirection(), ConnectionStateName(c->State),
                        c->UserAgent, c->Rating, c->Results, c->Queries, c->ConnectedSince});
    return list;
}
