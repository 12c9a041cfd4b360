/*
 * Keeps the known nodes in three structures that must agree: the child list, a vector for random
 * picks and a map from address to node. AddChild and RemoveChild are the places that update all
 * three, so nodes must enter and leave through them. NodeScan walks the child list with a cursor
 * that RemoveChild clears when its node goes.
 */
#include "vorp/VORPNodeLst.h"

#include "core/Branches.h"
#include "core/ProgramClock.h"
#include "platform/Random.h"
#include "vorp/VORPConnectionLst.h"
#include "web/DataVandrel.h"

#include <algorithm>
#include <memory>

namespace {
constexpr uint8_t NodeTag = 30;

// Shifts the bytes in one after another, so the bytes 1, 2 give 0x0102. Address and port take six
// bytes, which fit into 64 bits, so different addresses never share a key.
uint64_t Key(const TAddressRecord& address) {
    uint64_t key = 0;
    for (uint8_t byte : address.bytes)
        key = key << 8 | byte;
    return key;
}

// Format version 4 kept two more fields with every node.
bool HasOldNodeFields() {
    return Branches.root && Branches.root->DataFileVersion == 4;
}
} // namespace

TVorpNode::TVorpNode() : FirstSeen(Now()) {
    Persistent = true;
    Tag = NodeTag;
}

TVorpNode::~TVorpNode() {
    if (auto* list = dynamic_cast<TVORPNodeLst*>(Parent)) list->RemoveChild(this);
}

void TVorpNode::SaveToFile(TextFile& f) {
    WriteAddress(f, Address);
    WriteDateTime(f, FirstSeen);
}

void TVorpNode::LoadFromFile(TextFile& f) {
    Address = ReadAddress(f);
    FirstSeen = ReadDateTime(f);
    // The old fields are read and dropped so that reading goes on at the right place behind them.
    if (HasOldNodeFields()) {
        ReadDateTime(f);
        ReadFloat(f);
    }
}

TVORPNodeLst::TVORPNodeLst() {
    Persistent = true;
    Tag = NodeTag;
    RefreshEnabled = false;
}

TVORPNodeLst::~TVORPNodeLst() {
    // The nodes outlive this part of the list while the base destroys them.
    while (TData* child = FirstChild)
        delete child;
}

TVorpNode* TVORPNodeLst::PickRandom() const {
    if (order_.empty()) return nullptr;
    return order_[Random::Below(uint32_t(order_.size()))];
}

TVorpNode* TVORPNodeLst::FindNode(const TAddressRecord& address) const {
    const auto found = byAddress_.find(Key(address));
    return found == byAddress_.end() ? nullptr : found->second;
}

TVorpNode* TVORPNodeLst::AddNode(const TAddressRecord& address) {
    if (TVorpNode* node = FindNode(address)) return node;
    auto node = std::make_unique<TVorpNode>();
    // The address must be set before AddChild, which computes the index key from it.
    node->Address = address;
    TVorpNode* added = node.get();
    AddChild(node.release());
    return added;
}

bool TVORPNodeLst::NodeScan() {
    TVorpNode* node = Cursor ? Cursor : static_cast<TVorpNode*>(FirstChild);
    if (!node) return false;
    // Moved on before announcing. Behind the last node it becomes null, so the next call starts
    // again from the first.
    Cursor = static_cast<TVorpNode*>(node->Next);
    if (Branches.vorpConnections) Branches.vorpConnections->AnnounceNode(node->Address);
    return true;
}

void TVORPNodeLst::AddChild(TData* child) {
    auto* node = static_cast<TVorpNode*>(child);
    TData::AddChild(child);
    order_.push_back(node);
    // A repeated address (an old data file) keeps the first in the index.
    byAddress_.emplace(Key(node->Address), node);
    while (ChildCount > MaxNodes)
        delete FirstChild;
}

void TVORPNodeLst::RemoveChild(TData* child) {
    // Reached twice for a node that is deleted: from its own destructor, then from the base.
    auto* node = static_cast<TVorpNode*>(child);
    // On the second pass the node is no longer in order_, so the vector, cursor and index are left
    // alone.
    if (const auto at = std::find(order_.begin(), order_.end(), node); at != order_.end()) {
        order_.erase(at);
        if (Cursor == node) Cursor = nullptr;
        const auto found = byAddress_.find(Key(node->Address));
        // With a repeated address the entry may belong to another node and must then stay. The key
        // is computed afresh, so a node's Address must not change while it is in the list.
        if (found != byAddress_.end() && found->second == node) byAddress_.erase(found);
    }
    if (child->Parent == this) TData::RemoveChild(child);
}

void TVORPNodeLst::LoadChild(TextFile& f, uint8_t /*tag*/) {
    AddLoadedChild<TVorpNode>(f);
}
