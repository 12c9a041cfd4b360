#pragma once
// The accepting side of the handshake: a peer's first line on the listening port.
#include <optional>
#include <string>
#include <string_view>

class tIncomingSocket;

struct VorpHandshakeRequest {
    int lowest = 0;
    int highest = 0;
    int listenPort = 0;
    std::string seenAddress; // how the peer reached us, as it wrote it
};

// "VORP LOW HIGH PORT ADDRESS:PORT"; numbers that do not convert read as 0.
VorpHandshakeRequest ParseVorpHandshake(std::string_view line);

// Offers the line to the overlay connections. Accepted: the address the peer reached us by
// becomes our external address and the peer joins the node list. Refused: the refusal line
// is sent and the caller closes the socket.
bool HandVorpHandshake(tIncomingSocket& socket, std::string_view line);
