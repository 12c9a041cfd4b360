/*
 * Carries received Gnutella descriptors from the queue to their answer. EnqueueDescriptor drops
 * far-travelled ones under load, updates TTL and hops and queues the rest; ProcessOneDescriptor
 * takes one per call, and Dispatch picks the handler by type. Pings and queries leave a record of
 * the connection they came from and go on to the other peers; pongs and hits follow those records
 * back. Records and messages hold addresses, not pointers, so a connection that has closed in the
 * meantime is simply not found. Our own queries leave through SendQuery and SendIndexQuery.
 */
#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "gnutella/Connection.h"
#include "gnutella/DPT_ValidateIP.h"
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuHarvest.h"
#include "gnutella/GnuIpText.h"
#include "gnutella/GnuMessage.h"
#include "gnutella/GnuMessageLst.h"
#include "gnutella/GnuMessages.h"
#include "gnutella/GnuOwnDescriptors.h"
#include "gnutella/GnuOwnIds.h"
#include "gnutella/GnuPayloads.h"
#include "gnutella/GnuPingLst.h"
#include "gnutella/GnuQueryLst.h"
#include "gnutella/RoutingHooks.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "web/DataVandrel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <typeinfo>

namespace {
constexpr int MaxHops = 7;
constexpr double QueryRateLimit = 450; // queries not matched by results, per minute
constexpr uint32_t PongCacheOdds = 100;
constexpr uint32_t HitCacheOdds = 15;
// Four spaces would pass the text rule in HandleQuery as well: longer than three characters, and
// all of them in the search set.
constexpr std::string_view IndexQueryText = "    ";

// Types that are understood and deliberately left alone.
bool KnownIgnored(uint8_t type) {
    return type == 0x02 || type == 0x03 || type == 0x04 || type == 0x82;
}

bool ExemptFromLoadRule(uint8_t type) {
    return type == 0xFF || type == 0x7F;
}

// Under load, descriptors that have travelled far go first: the lowest hops value dropped
// at this queue length, 0 when nothing is dropped.
int DroppedFromHops(int queued) {
    if (queued < 200) return 0;
    if (queued >= 700) return 1;
    // Each further 100 queued lowers the limit by one: 200 gives 6, 350 gives 5, 699 gives 2. From
    // 700 on the limit is 1, so only descriptors with a hops value of 0 still get in.
    return 6 - (queued - 200) / 100;
}

void AdjustTtlAndHops(char* bytes) {
    auto ttl = uint8_t(bytes[GnuTtlOffset]);
    // Counted as int, so a received 255 becomes 256 and is caught by the limit below instead of
    // wrapping to 0.
    int hops = uint8_t(bytes[GnuHopsOffset]) + 1;
    if (ttl > 0) --ttl;
    // Arriving with TTL 3 and hops 2, a descriptor leaves with 2 and 3. One arriving with hops 7
    // would reach 8, so it is held at 7 with TTL 0: still handled, but not forwarded.
    if (hops > MaxHops) {
        ttl = 0;
        hops = MaxHops;
    }
    bytes[GnuTtlOffset] = char(ttl);
    bytes[GnuHopsOffset] = char(hops);
}

bool IsConnected(const tConnection* connection) {
    return connection && connection->State == ConnectionState::Connected;
}

tConnection* FindConnection(std::string_view address) {
    return PresentConnections ? PresentConnections->FindByAddress(address) : nullptr;
}

// A queued descriptor as the handlers see it; views into the message's bytes.
struct Received {
    const tGnuMessage& message;
    std::string_view bytes;
    std::string_view payload;
    TGuid id{};
    uint8_t ttl = 0;
    uint8_t hops = 0;

    // Needs at least GnuHeaderSize bytes, which EnqueueDescriptor checks before queueing. The
    // message must outlive this object, since bytes and payload only point into it.
    explicit Received(const tGnuMessage& m)
        : message(m), bytes(m.Bytes()), payload(bytes.substr(GnuHeaderSize)) {
        // memcpy: a copy from chars to bytes is otherwise done one byte at a time.
        std::memcpy(id.data(), bytes.data(), id.size());
        ttl = uint8_t(bytes[GnuTtlOffset]);
        hops = uint8_t(bytes[GnuHopsOffset]);
    }

    // Null when the peer has gone since its descriptor was queued; each handler has to allow for
    // that.
    tConnection* Source() const { return FindConnection(message.Source); }
};

// Pings and queries go on to every connected peer but the one they came from, while
// their TTL lasts. The same bytes go to all of them.
void Forward(const Received& d, const tConnection* source) {
    // The TTL was already lowered on queueing, so a descriptor that arrived with TTL 1 stops here.
    if (d.ttl == 0 || !PresentConnections) return;
    const std::vector<tConnection*>& items = PresentConnections->Items;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] != source && IsConnected(items[i])) items[i]->SendBuffer(d.bytes);
}

void RouteBack(std::string_view originIP, std::string_view bytes) {
    tConnection* origin = FindConnection(originIP);
    if (IsConnected(origin)) origin->SendBuffer(bytes);
}

void RouteBackByQuery(const Received& d) {
    // Without a record for the ID there is no way back, and the descriptor is dropped.
    if (!Branches.gnuQueries) return;
    if (const tGnuQuery* query = Branches.gnuQueries->FindNewest(d.id))
        RouteBack(query->OriginIP, d.bytes);
}

// Peers that are connected to each other hand us the same ping or query once per path; only
// the first is answered and forwarded. Ours coming back have gone round a loop.
template <class RecordList> bool SeenBefore(const TGuid& id, const RecordList* records) {
    return GnuOwnIds.Contains(id) || (records && records->FindNewest(id));
}

void HandlePing(const Received& d) {
    if (GnuOwnIds.Contains(d.id)) return;
    // The duplicate check and the new record are one step. The record is made before the source is
    // looked up, so a ping whose sender has gone still counts as seen when it comes again by
    // another path.
    if (Branches.gnuPings && !Branches.gnuPings->AddFirstSeen(d.id, d.message.Source, d.hops))
        return;
    tConnection* source = d.Source();
    if (!source) return;
    if (IsConnected(source)) source->SendPong(d.id, d.hops);
    Forward(d, source);
}

void HandlePong(const Received& d) {
    const auto pong = ParsePongPayload(d.payload);
    if (!pong) return;
    const std::string padded = PaddedIp(pong->ip);
    // The draw comes first, so the address is checked only for the few pongs it picks.
    if (Random::Below(PongCacheOdds) == 0 && RoutingAcceptsAddress(padded))
        RoutingSeesNode(padded, pong->port);
    // A peer that offers us our own node as a pong is marked Bad; the pong itself still goes back
    // to whoever sent the ping.
    if (tDPTValidateIP::IsOwnNode(padded, pong->port)) {
        if (tConnection* source = d.Source()) source->SetState(ConnectionState::Bad);
    }
    if (!Branches.gnuPings) return;
    if (const tGnuPing* ping = Branches.gnuPings->FindNewest(d.id))
        RouteBack(ping->OriginIP, d.bytes);
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool InSearchSet(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case ' ':
    case '(':
    case ')':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case '<':
    case '>':
    case '[':
    case '\\':
    case ']':
        return true;
    default:
        return false;
    }
}

// At least two thirds of an upper-cased text are plain search characters.
bool MostlySearchCharacters(std::string_view upper) {
    // Multiplied out to avoid rounding: of 9 characters, 6 are enough (18 >= 18) and 5 are not (15
    // < 18). Lower-case letters are not in the set, so the text must be upper-cased first.
    const auto count = std::count_if(upper.begin(), upper.end(), InSearchSet);
    return std::size_t(count) * 3 >= upper.size() * 2;
}

double QueryRate(const tConnection& source) {
    // Now() counts in days, hence the factor. A clock that was set back gives 0 minutes, not a
    // negative time.
    const double minutes = std::max(0.0, (Now() - source.ConnectedSince) * 24 * 60);
    // The added minute avoids dividing by zero and gives new connections some room: right after
    // connecting, 449 unmatched queries pass and 450 reach the limit; after 9 minutes it takes
    // 4500.
    return double(source.Queries - source.Results) / (minutes + 1);
}

void HandleQuery(const Received& d) {
    tConnection* source = d.Source();
    // Cheapest checks first: a repeat is dropped before its payload is parsed.
    if (!source || SeenBefore(d.id, Branches.gnuQueries)) return;
    const auto query = ParseQueryPayload(d.payload);
    if (!query) return;
    // A query by content hash carries no keywords: the text rules are for keywords.
    std::string sha1 = Sha1OfQuery(*query);
    std::string upper(query->text);
    std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
    if (sha1.empty() && (upper.size() <= 3 || !MostlySearchCharacters(upper))) return;
    // A query refused here or above leaves no record, so the same ID arriving from another peer
    // gets a fresh chance.
    if (QueryRate(*source) >= QueryRateLimit) return;
    source->Queries += 1;
    if (Branches.gnuQueries) {
        auto* record = new tGnuQuery(d.id, d.message.Source, std::move(upper), d.hops);
        // The hash must be set before AddChild, as the list may be read by others from then on.
        record->Sha1 = std::move(sha1);
        Branches.gnuQueries->AddChild(record);
    }
    Forward(d, source);
}

void HandleQueryHit(const Received& d) {
    const auto hit = ParseQueryHitPayload(d.payload);
    if (!hit) return;
    const std::string padded = PaddedIp(hit->ip);
    // A hit with an unacceptable address, port 0 or our own node as its host is dropped whole:
    // neither cached, routed back nor harvested.
    if (!RoutingAcceptsAddress(padded) || hit->port == 0 ||
        tDPTValidateIP::IsOwnNode(padded, hit->port))
        return;
    if (Random::Below(HitCacheOdds) == 0) RoutingSeesNode(padded, hit->port);
    // May be null if the peer has gone; the hit is routed back all the same, as that needs only
    // the query's record.
    tConnection* source = d.Source();
    RouteBackByQuery(d);
    HarvestQueryHit(*hit, padded, source, d.hops);
}

void HandleUnknown(const Received& d) {
    // Each descriptor of an unknown type costs the sending peer one point of its rating.
    if (tConnection* source = d.Source()) source->Rating -= 1;
}

DescriptorCounts Counts;

void Dispatch(const tGnuMessage& message) {
    const Received d(message);
    const auto type = uint8_t(d.bytes[GnuTypeOffset]);
    switch (type) {
    case GnuPing:
        ++Counts.pings;
        HandlePing(d);
        break;
    case GnuPong:
        ++Counts.pongs;
        HandlePong(d);
        break;
    case GnuQuery:
        ++Counts.queries;
        HandleQuery(d);
        break;
    case GnuQueryHit:
        ++Counts.queryHits;
        HandleQueryHit(d);
        break;
    case GnuPush:
        ++Counts.pushes;
        RouteBackByQuery(d);
        break;
    default:
        ++Counts.others;
        if (!KnownIgnored(type)) HandleUnknown(d);
        break;
    }
}
} // namespace

const DescriptorCounts& HandledDescriptors() {
    return Counts;
}

void EnqueueDescriptor(const tConnection& source, std::string_view descriptor) {
    tGnuMessageLst* queue = Branches.gnuMessages;
    // The length check must come before the reads below, which use offsets inside the header.
    if (!queue || descriptor.size() < GnuHeaderSize) return;
    const auto type = uint8_t(descriptor[GnuTypeOffset]);
    const auto hops = uint8_t(descriptor[GnuHopsOffset]);
    if (!ExemptFromLoadRule(type)) {
        const int droppedFrom = DroppedFromHops(queue->ChildCount);
        // Compares hops as received, before AdjustTtlAndHops adds our own. With 350 queued the
        // limit is 5: hops 4 is kept, hops 5 is dropped and counted.
        if (droppedFrom > 0 && hops >= droppedFrom) {
            ++Counts.droppedByLoad;
            return;
        }
    }
    auto* message = new tGnuMessage(descriptor, source.Address);
    AdjustTtlAndHops(message->MutableBytes());
    queue->AddChild(message);
    RequestSlice();
}

bool ProcessOneDescriptor() {
    if (ApplicationState != ApplicationStates::Running || !Branches.gnuMessages) return false;
    // Owned here, so the message is freed on return, after Dispatch has finished with the views
    // into it.
    const std::unique_ptr<TData> taken(Branches.gnuMessages->ExtractFirst());
    // Only messages join the queue; the exact type test is the cheap form of the check.
    const auto* message = taken && typeid(*taken) == typeid(tGnuMessage)
                              ? static_cast<const tGnuMessage*>(taken.get())
                              : nullptr;
    if (message) Dispatch(*message);
    // False also means an empty queue, so a caller can stop on it.
    return message != nullptr;
}

bool SendQuery(const std::string& text) {
    if (ApplicationState != ApplicationStates::Running || text.size() > MaxQueryTextSent)
        return false;
    // True says that the text was acceptable, not that a peer received it: without a connection
    // list nothing is sent.
    if (!PresentConnections) return true;
    // Built once, so all peers get the same ID and can recognise the query when it reaches them
    // again by another path.
    const std::string descriptor = BuildQuery(text);
    const std::vector<tConnection*>& items = PresentConnections->Items;
    int sent = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (IsConnected(items[i])) {
            items[i]->SendBuffer(descriptor);
            ++sent;
        }
    LogInfo(LogArea::Search, "query \"" + text + "\" sent to " + std::to_string(sent) + " peers");
    return true;
}

void SendIndexQuery(tConnection& connection) {
    connection.SendBuffer(BuildQuery(IndexQueryText));
}
