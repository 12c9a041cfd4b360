#pragma once
// Files that peers offered lately, each with the node that holds it. The overlay gossip
// passes them on one per step, new searches scan them, and the address validation inspects
// them for fabricated offers. Invisible; saved with the data file.
#include "core/Address.h"
#include "core/Data.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct RecentFileOffer;
class tRecentFileLst;
class tRecentFile;

// A walk from the newest entry of a list towards the oldest that survives the list's
// changes: when its entry is freed it moves to the next older one, and when the list goes
// it ends.
class tRecentFileCursor {
public:
    explicit tRecentFileCursor(tRecentFileLst& list);
    ~tRecentFileCursor();
    tRecentFileCursor(const tRecentFileCursor&) = delete;
    tRecentFileCursor& operator=(const tRecentFileCursor&) = delete;

    // None once the walk has run off the oldest entry.
    tRecentFile* Entry() const { return entry_; }
    void StepOlder();

private:
    friend class tRecentFileLst;
    tRecentFileLst* list_;
    tRecentFile* entry_;
};

class tRecentFile : public TData {
public:
    // The overlay message kinds an entry is passed on with.
    static constexpr uint8_t AnnounceFileWithNumber = 91;
    static constexpr uint8_t AnnounceFile = 32;

    tRecentFile();
    ~tRecentFile() override;

    std::string FileName;
    int32_t FileSize = 0;
    int32_t FileIndex = 0; // the holder's index, for its "GET /get/" requests
    bool Announced = false;
    uint32_t Reserved = 0;
    uint8_t HopCount = 0;
    TAddressRecord HolderAddress;
    double SeenAt = 0;
    int32_t SeenCount = 1;
    bool Validated = false;
    TAddressRecord SourceAddress; // the neighbour that delivered the offer
    std::string Hash;             // Base32 SHA-1, or empty

    uint8_t RelayKind() const { return Announced ? AnnounceFileWithNumber : AnnounceFile; }

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;

private:
    friend class tRecentFileLst;
    tRecentFileLst* owner_ = nullptr;
    uint64_t sequence_ = 0; // grows along the list
    // The entries not yet inspected, in list order.
    tRecentFile* olderUnvalidated_ = nullptr;
    tRecentFile* newerUnvalidated_ = nullptr;
};

class tRecentFileLst : public TData {
public:
    static constexpr int MaxEntries = 100000;
    static constexpr int DuplicateWindow = 95;
    // The newest entries are left alone by the inspection: their counts are still growing.
    static constexpr int UninspectedNewest = 51;
    static constexpr uint8_t MaxHops = 12;

    tRecentFileLst();
    ~tRecentFileLst() override;

    // The next entry the gossip passes on; none starts over at the first.
    tRecentFile* AnnounceCursor = nullptr;

    // Ignores an offer outside the limits of its hop count; counts it again when one of the
    // DuplicateWindow newest entries has the same size, holder and name (any letter case);
    // otherwise appends it and frees the oldest entries above MaxEntries.
    void AddRecentFile(bool announced, std::string_view name, std::string_view hash,
                       uint32_t reserved, const TAddressRecord& source,
                       const TAddressRecord& holder, uint8_t hopCount, int32_t index, int32_t size);
    // A result of a Gnutella query hit.
    void AddRecentFile(const RecentFileOffer& offer);
    // Name length and size bounds (all exclusive) that tighten with every hop.
    static bool WithinHopLimits(uint8_t hopCount, size_t nameLength, int32_t size);

    // The newest entry not yet inspected outside the UninspectedNewest newest, marked as
    // inspected now; none when there is none.
    tRecentFile* NextEntryToValidate();
    // One gossip step: the entry at the cursor goes to the overlay unless it has travelled
    // MaxHops; the cursor moves on.
    void RebroadcastNextEntry();

    void LoadChild(TextFile& f, uint8_t tag) override;

private:
    friend class tRecentFile;
    friend class tRecentFileCursor;
    void Append(tRecentFile* entry);
    void Forget(tRecentFile* entry);
    void Unchain(tRecentFile* entry);

    uint64_t nextSequence_ = 0;
    tRecentFile* newestUnvalidated_ = nullptr;
    std::vector<tRecentFileCursor*> cursors_;
};

// Sends an entry to every overlay connection except those to its holder and its source,
// with the message kind given. Set by the overlay; while unset the gossip sends nothing.
extern std::function<void(const tRecentFile& entry, uint8_t messageKind)> RelayRecentFile;
