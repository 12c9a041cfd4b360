// The first bytes of a socket accepted on the listening port: what they ask for, and the
// reader that each kind hands them to.
#include "gnutella/HandshakeBlock.h"
#include "gnutella/IncomingSocket.h"
#include "gnutella/UploadRequest.h"
#include "vorp/VorpHandshake.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const FirstRead first = ClassifyFirstRead(received);
    // The text is a beginning of what arrived, so owners never read past the buffer.
    if (first.text.data() != received.data() || first.text.size() > received.size()) abort();
    switch (first.kind) {
    case FirstReadKind::Vorp:
        ParseVorpHandshake(first.text);
        break;
    case FirstReadKind::Gnutella06:
        UserAgentOf(HandshakeBlock::Parse(first.text), UnknownAgent06);
        break;
    case FirstReadKind::FileRequest:
        ParseUploadRequest(first.text);
        break;
    case FirstReadKind::NeedMore:
        // Only a beginning shorter than the longest opening can still become one.
        if (first.text.size() >= 20) abort();
        break;
    case FirstReadKind::Gnutella04:
    case FirstReadKind::Refuse:
        break;
    }
    return 0;
}
