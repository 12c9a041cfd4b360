#pragma once
// Known overlay nodes in insertion order, saved with the data file; above 2,000 the oldest
// go. NodeScan announces them one per step.
#include "core/Address.h"
#include "core/Data.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class TVorpNode : public TData {
public:
    TVorpNode();
    ~TVorpNode() override;

    TAddressRecord Address;
    double FirstSeen = 0;
    double LastTry = 0; // not saved

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
};

class TVORPNodeLst : public TData {
public:
    static constexpr int MaxNodes = 2000;

    TVORPNodeLst();
    ~TVORPNodeLst() override;

    // The node NodeScan announces next; none starts from the first.
    TVorpNode* Cursor = nullptr;

    TVorpNode* PickRandom() const;
    // Address and port must both match.
    TVorpNode* FindNode(const TAddressRecord& address) const;
    TVorpNode* AddNode(const TAddressRecord& address);
    // Announces the node at the cursor; false when the list is empty.
    bool NodeScan();

    void AddChild(TData* child) override;
    void RemoveChild(TData* child) override;
    void LoadChild(TextFile& f, uint8_t tag) override;

private:
    std::vector<TVorpNode*> order_; // insertion order, for the random pick
    std::unordered_map<uint64_t, TVorpNode*> byAddress_;
};
