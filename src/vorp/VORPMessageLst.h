#pragma once
// Received frames waiting for "VORPProcessMsg", oldest first; above 1,000 the oldest goes.
#include "core/Address.h"
#include "core/Data.h"

#include <cstdint>
#include <string>

class TVorpProtocol;

class TVORPMessage : public TData {
public:
    TVORPMessage();

    std::string Frame; // header included, still enciphered
    TVorpProtocol* Protocol = nullptr;
    int64_t ConnectionId = 0;
    TAddressRecord Source; // the connection's peer
};

class TVORPMessageLst : public TData {
public:
    static constexpr int MaxMessages = 1000;

    TVORPMessageLst();

    void AddChild(TData* child) override;
    void Enqueue(TVORPMessage* message) { AddChild(message); }
    // Handles the oldest message; false when there was none.
    bool ProcessNext();
};
