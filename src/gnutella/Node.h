#pragma once
// One remembered Gnutella node: its address and what the program experienced with it.
#include "core/Data.h"
#include "platform/Clock.h"

class TNode : public TData {
public:
    // Valid and ValidCheckedAt start as a fresh verdict taken now.
    TNode();

    TAddressRecord Address;
    double FirstSeen = 0;
    double LastSeen = 0;
    int32_t SuccessCount = 0;
    double LastConnected = 0;
    double HoursConnected = 0;
    double BytesDownloaded = 0;
    uint32_t SourceSightings = 0;
    uint32_t ResultsDelivered = 0;
    uint8_t BadBlockCount = 0;
    double BadBlockTime = 0;
    bool Valid = true;         // not saved
    double ValidCheckedAt = 0; // not saved
    double BytesUploaded = 0;
    // Our last dial attempt in this run; not saved, so every node may be dialled at start.
    double LastDialAttempt = 0;

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
};

// Peers ban an address that connects more than twice a minute, so a node is dialled at
// most once per interval.
constexpr double DialInterval = 60 * Clock::OneSecond;
// False while the node is inside the interval after our last attempt.
bool DialAllowed(const TNode& node, double now);
void NoteDialAttempt(TNode& node, double now);
