/*
 * Collects incoming descriptors in one list for tests to take, and sends the index query directly,
 * with no routing behind it.
 */
#include "RoutingDouble.h"

#include "gnutella/Connection.h"
#include "gnutella/GnuMessages.h"
#include "gnutella/GnuPayloads.h"

#include <utility>

namespace {
std::vector<std::string> Enqueued;
}

std::vector<std::string> TakeEnqueuedDescriptors() {
    // The exchange empties the list, so nothing is returned twice.
    return std::exchange(Enqueued, {});
}

void EnqueueDescriptor(const tConnection&, std::string_view descriptor) {
    Enqueued.emplace_back(descriptor);
}

void ProcessOneDescriptor() {}

void SendQuery(const std::string&) {}

void SendIndexQuery(tConnection& connection) {
    connection.SendBuffer(BuildDescriptor(NewGuid(), GnuQuery, 7, 0, BuildQueryPayload("    ")));
}
