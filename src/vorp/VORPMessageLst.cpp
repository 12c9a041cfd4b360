/*
 * Queues received frames and hands them one per call to the protocol object each message carries.
 */
#include "vorp/VORPMessageLst.h"

#include "vorp/VORPConnectionLst.h"
#include "vorp/VorpProtocol.h"

#include <memory>

namespace {
constexpr uint8_t MessageTag = 29;
}

TVORPMessage::TVORPMessage() {
    Tag = MessageTag;
}

TVORPMessageLst::TVORPMessageLst() {
    Tag = MessageTag;
    RefreshEnabled = false;
}

void TVORPMessageLst::AddChild(TData* child) {
    TData::AddChild(child);
    while (ChildCount > MaxMessages)
        delete FirstChild;
}

bool TVORPMessageLst::ProcessNext() {
    // Owns the extracted message, so it is freed on return whether or not it has a protocol;
    // either way it counts as handled.
    std::unique_ptr<TVORPMessage> message(static_cast<TVORPMessage*>(ExtractFirst()));
    if (!message) return false;
    if (message->Protocol) message->Protocol->ProcessMessage(*message);
    ++VorpCounters.framesHandled;
    return true;
}
