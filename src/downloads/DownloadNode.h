#pragma once
// One source of a download: a node that announced the file, with what we learned of it.
#include "core/Data.h"

class tConnectionDownload;

enum SourceQuality : uint8_t { QualityUntested = 0, QualityTrusted = 1, QualityBad = 2 };

enum SourceConnectionKind : uint8_t {
    ConnectionIdle = 0,
    ConnectionBlock = 1,
    ConnectionProbe = 2,
    ConnectionVerification = 3,
    ConnectionDestroying = 4
};

class TDownload_Node : public TData {
public:
    TDownload_Node();
    // Marks the node as being destroyed, then frees its connection.
    ~TDownload_Node() override;

    std::string Address; // padded form
    int32_t Port = 0;
    int32_t FileIndex = 0;
    uint8_t Quality = QualityUntested;
    uint8_t ConnectionKind = ConnectionIdle;
    // +1 per connection started, halved after every useful transfer and at load.
    int32_t AttemptScore = 0;
    bool AddressValid = true;
    double AddressCheckTime;
    tConnectionDownload* Connection = nullptr; // owned
    double RetryAfter;                         // no new connection before this time
    bool Announced = false;
    std::string NodeFileName;
    std::string UserAgent;
    // The SHA-1 of the node's last announcement of the file; empty when it carried none or
    // before the node announced it in this run. Not saved.
    std::string AnnouncedHash;

    // Leaf record: no children, no closing tag. NodeFileName is read only from files of
    // format 5 or later; the caller fills it beforehand for older files.
    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
};
