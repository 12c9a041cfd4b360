#pragma once
// What a deciphered frame does: kind 21 adds a node, 22 sets the peer's status, 32 and 91
// offer the announced file like a search result and remember it as a recent file.
#include <cstdint>

class TVORPMessage;

// The frame lies deciphered in the frame buffer; version picks the kind-32 layout.
void HandleVorpFrame(const TVORPMessage& message, uint8_t kind, int version, uint16_t totalLength);
