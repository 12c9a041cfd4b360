#pragma once
// The overlay's protocol versions. A frame is a 4-byte header (the total length folded with
// a key index drawn for every frame, and the kind) and a body enciphered with the key of that
// index: a running-key cipher whose key positions take up the last ciphertext byte written
// through them. It hides frames from casual inspection only; it is no cryptographic
// protection. Versions 1 and 2 differ only in the layout of the file announcement.
#include "core/Data.h"

#include <array>
#include <cstddef>
#include <cstdint>

class TVORPConnection;
class TVORPMessage;

namespace Vorp {
// Frames longer than a connection's receive buffer are refused.
constexpr std::size_t MaxFrameLength = 4152;
constexpr uint8_t KindNodeAddress = 21;
constexpr uint8_t KindStatus = 22;
constexpr uint8_t KindFileAnnouncement = 32;
constexpr uint8_t KindFileWithNumber = 91;
} // namespace Vorp

// One buffer for the frame being built or decoded; everything runs in the main thread, and
// no handler sends while a received frame is being decoded. Room for any 16-bit length.
extern std::array<uint8_t, 65536> VorpFrameBuffer;

class TVorpProtocol : public TData {
public:
    uint16_t Version = 0;
    uint16_t HeaderLength = 0;

    // Writes the header into the frame buffer; returns the key index it drew.
    virtual uint8_t BuildHeader(uint8_t kind, uint16_t totalLength) = 0;
    // Total length and kind of the frame whose header the connection has received.
    virtual uint16_t FrameLength(const TVORPConnection& connection) const = 0;
    virtual uint8_t FrameKind(const TVORPConnection& connection) const = 0;
    // Deciphers a received frame in the frame buffer and acts on it.
    virtual void ProcessMessage(const TVORPMessage& message) = 0;
    virtual void EncryptBody(uint8_t keyIndex, uint16_t totalLength) = 0;
    virtual void DecryptBody(uint8_t keyIndex, uint16_t totalLength) = 0;
};

class TVORPProtocol1 : public TVorpProtocol {
public:
    TVORPProtocol1();

    uint8_t BuildHeader(uint8_t kind, uint16_t totalLength) override;
    uint16_t FrameLength(const TVORPConnection& connection) const override;
    uint8_t FrameKind(const TVORPConnection& connection) const override;
    void ProcessMessage(const TVORPMessage& message) override;
    void EncryptBody(uint8_t keyIndex, uint16_t totalLength) override;
    void DecryptBody(uint8_t keyIndex, uint16_t totalLength) override;

protected:
    // Copies the message's frame into the frame buffer and deciphers it; its total length,
    // 0 when the message holds no whole frame.
    uint16_t Decode(const TVORPMessage& message);
};

class TVORPProtocol2 : public TVORPProtocol1 {
public:
    TVORPProtocol2();

    void ProcessMessage(const TVORPMessage& message) override;
};

// The total length that a 4-byte header carries.
uint16_t VorpHeaderLength(const uint8_t* header);

// Enciphers the body written in the frame buffer and sends the frame on the connection's
// socket. False when nothing was sent (no socket, or no room for the whole frame).
bool SendFrame(TVorpProtocol& protocol, TVORPConnection& connection, uint8_t kind,
               uint16_t totalLength);
