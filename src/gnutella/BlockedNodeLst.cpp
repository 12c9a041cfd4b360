/*
 * Keeps the blocked addresses as children of a persistent list, the first child being the oldest.
 * Block and LoadChild both append and then trim.
 */
#include "gnutella/BlockedNodeLst.h"

#include "core/Format.h"
#include "gnutella/DPT_ValidateIP.h"

#include <memory>

namespace {
constexpr uint8_t BlockedTag = 12;
}

tBLockedNode::tBLockedNode() {
    Persistent = true;
    Tag = BlockedTag;
}

void tBLockedNode::SaveToFile(TextFile& f) {
    WriteString(f, Address);
}

void tBLockedNode::LoadFromFile(TextFile& f) {
    Address = ReadString(f);
}

tBlockedNodeLst::tBlockedNodeLst() {
    Persistent = true;
    Tag = BlockedTag;
}

void tBlockedNodeLst::LoadChild(TextFile& f, uint8_t /*tag*/) {
    AddLoadedChild<tBLockedNode>(f);
    // Trimming after each loaded entry keeps the last ones of a file that holds too many.
    DropOldest();
}

void tBlockedNodeLst::Block(std::string_view address) {
    // A repeated block changes nothing, so the entry keeps its old place and its turn to be
    // dropped.
    if (IsBlocked(address)) return;
    auto* node = new tBLockedNode;
    node->Address = address;
    AddChild(node);
    DPTValidateIP.RememberRefused(address);
    DropOldest();
}

void tBlockedNodeLst::BlockRecord(const TAddressRecord& address) {
    Block(FormatAddressPadded(address));
}

bool tBlockedNodeLst::IsBlocked(std::string_view address) const {
    for (const TData* child = FirstChild; child; child = child->Next)
        if (static_cast<const tBLockedNode*>(child)->Address == address) return true;
    return false;
}

void tBlockedNodeLst::DropOldest() {
    // Relies on the deleted child leaving the list and lowering ChildCount; otherwise the loop
    // would not end.
    while (ChildCount > MaxBlocked)
        delete FirstChild;
}
