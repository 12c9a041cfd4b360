/*
 * Builds, enciphers, sends and decodes overlay frames in one shared buffer. To send, the body is
 * written behind the four header bytes, then SendFrame adds the header, enciphers in place and
 * passes the bytes to the connection. A received message enters at ProcessMessage, where Decode
 * copies and deciphers the frame before HandleVorpFrame is called.
 */
#include "vorp/VorpProtocol.h"

#include "gnutella/SpeedStatistics.h"
#include "platform/Random.h"
#include "vorp/VORPConnection.h"
#include "vorp/VORPConnectionLst.h"
#include "vorp/VORPMessageLst.h"
#include "vorp/VorpHandlers.h"
#include "vorp/VorpKeyTable.h"

#include <algorithm>
#include <cstring>
#include <string>

std::array<uint8_t, 65536> VorpFrameBuffer{};

namespace {
// Both directions walk the key cyclically; each position takes up the ciphertext byte last
// written through it.
template <bool Encrypt> void RunCipher(uint8_t keyIndex, uint16_t headerLength, uint16_t total) {
    if (total < headerLength + 1 || !VorpKeyTable::Loaded()) return;
    // A copy, since the loop overwrites key positions and the table's key must not change.
    std::string key = VorpKeyTable::Key(keyIndex);
    const std::size_t keyLength = key.size();
    std::size_t j = 0;
    for (std::size_t i = headerLength; i < total; ++i) {
        const uint8_t in = VorpFrameBuffer[i];
        const uint8_t k = uint8_t(key[j]);
        uint8_t cipher;
        if constexpr (Encrypt) {
            cipher = uint8_t(in + k);
            VorpFrameBuffer[i] = cipher;
        } else {
            cipher = in;
            VorpFrameBuffer[i] = uint8_t(in - k);
        }
        // Both directions store the ciphertext byte, so their keys stay in step. With key bytes
        // 65, 66 the body 1, 2, 3 becomes 66, 68, 69: the third byte meets the first position
        // again, which now holds 66.
        key[j] = char(cipher);
        if (++j == keyLength) j = 0;
    }
}
} // namespace

// Undoes the sum of BuildHeader: length 300 with index 200 gives 500, stored as low byte 244 and
// high byte 1, and 256 + 244 - 200 is 300 again. A sum past 65535 wraps there and wraps back here.
uint16_t VorpHeaderLength(const uint8_t* header) {
    return uint16_t(header[2] * 256 + header[0] - header[3]);
}

TVORPProtocol1::TVORPProtocol1() {
    Version = 1;
    HeaderLength = 4;
}

uint8_t TVORPProtocol1::BuildHeader(uint8_t kind, uint16_t totalLength) {
    const uint8_t k = uint8_t(Random::Below(256));
    const uint16_t s = uint16_t(totalLength + k);
    VorpFrameBuffer[0] = uint8_t(s % 256);
    VorpFrameBuffer[1] = kind;
    VorpFrameBuffer[2] = uint8_t(s / 256);
    VorpFrameBuffer[3] = k;
    return k;
}

uint16_t TVORPProtocol1::FrameLength(const TVORPConnection& connection) const {
    return VorpHeaderLength(connection.Buffer.data());
}

uint8_t TVORPProtocol1::FrameKind(const TVORPConnection& connection) const {
    return connection.Buffer[1];
}

void TVORPProtocol1::EncryptBody(uint8_t keyIndex, uint16_t totalLength) {
    RunCipher<true>(keyIndex, HeaderLength, totalLength);
}

void TVORPProtocol1::DecryptBody(uint8_t keyIndex, uint16_t totalLength) {
    RunCipher<false>(keyIndex, HeaderLength, totalLength);
}

uint16_t TVORPProtocol1::Decode(const TVORPMessage& message) {
    const std::string& frame = message.Frame;
    if (frame.size() < HeaderLength) return 0;
    const uint16_t total = VorpHeaderLength(reinterpret_cast<const uint8_t*>(frame.data()));
    // The length is the sender's claim, so it is checked against the bytes at hand before the
    // copy. Bytes beyond it are ignored, and a total of 4 is a frame without a body.
    if (total < HeaderLength || total > frame.size()) return 0;
    std::memcpy(VorpFrameBuffer.data(), frame.data(), total);
    DecryptBody(VorpFrameBuffer[3], total);
    return total;
}

void TVORPProtocol1::ProcessMessage(const TVORPMessage& message) {
    if (const uint16_t total = Decode(message))
        HandleVorpFrame(message, VorpFrameBuffer[1], 1, total);
}

TVORPProtocol2::TVORPProtocol2() {
    Version = 2;
}

void TVORPProtocol2::ProcessMessage(const TVORPMessage& message) {
    if (const uint16_t total = Decode(message))
        HandleVorpFrame(message, VorpFrameBuffer[1], 2, total);
}

bool SendFrame(TVorpProtocol& protocol, TVORPConnection& connection, uint8_t kind,
               uint16_t totalLength) {
    // The header comes first because it draws the key index for the body. After enciphering the
    // buffer holds ciphertext, so another send needs the body written anew.
    const uint8_t k = protocol.BuildHeader(kind, totalLength);
    protocol.EncryptBody(k, totalLength);
    if (!connection.SendBytes(VorpFrameBuffer.data(), totalLength)) return false;
    // Every frame sent is counted here, for its connection's budget and the statistics.
    connection.BytesSent += totalLength;
    MessagesOutMeter.Add(totalLength);
    ++VorpCounters.framesSent;
    VorpCounters.bytesSent += totalLength;
    return true;
}
