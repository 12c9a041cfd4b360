#pragma once
// A connection without a socket that keeps everything sent to it.
#include "core/Format.h"
#include "gnutella/Connection.h"

#include <cstdint>
#include <string>
#include <vector>

class FakeConnection : public tConnection {
public:
    struct Sent {
        uintptr_t data; // where the bytes were read from
        std::string bytes;
    };

    explicit FakeConnection(std::string_view dotted,
                            ConnectionState state = ConnectionState::Connected) {
        Address = PadAddress(dotted);
        Port = 6346;
        State = state;
    }

    std::string GetDirection() const override { return "Outgoing"; }
    using tConnection::SendBuffer;
    void SendBuffer(const char* bytes, size_t count) override {
        sent.push_back({reinterpret_cast<uintptr_t>(bytes), std::string(bytes, count)});
    }

    std::vector<Sent> sent;

protected:
    std::size_t ReceiveRaw(char*, std::size_t) override { return 0; }
};
