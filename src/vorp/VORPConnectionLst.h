#pragma once
// The overlay connections in creation order: up to five that we open and seven that peers
// open; their upkeep, the status frames, and the announcements sent over them.
#include "core/Address.h"
#include "core/Data.h"

#include <cstdint>
#include <string_view>

class tIncomingSocket;
class TVORPConnection;
struct VorpAnnouncement;

class TVORPConnectionLst : public TData {
public:
    static constexpr int MaxOutgoing = 5;
    static constexpr int MaxIncoming = 7;
    static constexpr int64_t RetryMs = 60000;
    static constexpr int64_t SilenceMs = 15000;
    static constexpr int64_t MaxAgeMs = 60 * 60000;
    // No node computes a higher network status; a peer claiming more would be sent many
    // times what it sends.
    static constexpr uint16_t HighestPeerStatus = 6;

    TVORPConnectionLst();

    // The background steps; each says whether it found work.
    // Opens at most one new connection to a random node of the node list.
    bool KeepUp();
    // Frees the first connection that is closed, silent or too old.
    bool ClearIdle();
    // Sends our network status on about a third of the connections.
    bool PublishStatus();

    // A peer's "VORP " line offered versions lowest to highest: the connection is created
    // (true) or the refusal line sent (false).
    bool AcceptIncoming(tIncomingSocket& socket, const TAddressRecord& peer, int lowest,
                        int highest);
    int CountOutgoing() const;
    int CountIncoming() const;
    // Ports are not compared.
    bool IsConnectedTo(const TAddressRecord& address) const;
    // Statuses above HighestPeerStatus count as that.
    void SetPeerStatus(uint16_t status, int64_t connectionId);
    // Frees every connection (at shutdown).
    void CloseAll();

    // Each sends to every connection within its budget, never to the node named in the frame
    // nor (announcements) to the holder or the neighbour it came from; the count of frames.
    int AnnounceNode(const TAddressRecord& address);
    int AnnounceFile(const TAddressRecord& holder, std::string_view name, std::string_view sha1,
                     const TAddressRecord& via, uint8_t hops, int32_t index, int32_t size);
    int AnnounceFileWithNumber(const TAddressRecord& holder, std::string_view name,
                               const TAddressRecord& via, uint32_t reserved, uint8_t hops,
                               int32_t index, int32_t size);

private:
    int Announce(uint8_t kind, const VorpAnnouncement& announcement, const TAddressRecord& via);
};

// Frames sent with their bytes, and received frames handled, since start.
struct VorpTraffic {
    uint64_t framesSent = 0;
    uint64_t bytesSent = 0;
    uint64_t framesHandled = 0;
};
extern VorpTraffic VorpCounters;
