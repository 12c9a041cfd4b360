/*
 * Parses a peer's opening line and lets the connection list decide on it. Our external address and
 * the node list change only after acceptance, so a refused peer leaves no trace in either.
 */
#include "vorp/VorpHandshake.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "gnutella/IncomingSocket.h"
#include "platform/TcpSocket.h"
#include "vorp/VORPConnectionLst.h"
#include "vorp/VORPNodeLst.h"
#include "web/DataVandrel.h"

namespace {
// Cuts the first word off text. Without a blank it takes all that is left and empties text, so
// missing numbers later read as 0.
std::string_view NextWord(std::string_view& text) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    return word;
}
} // namespace

// "VORP 1 2 5000 HOST:6000" gives lowest 1, highest 2, listenPort 5000 and seenAddress HOST.
VorpHandshakeRequest ParseVorpHandshake(std::string_view line) {
    constexpr std::string_view prefix = "VORP ";
    if (line.starts_with(prefix)) line.remove_prefix(prefix.size());
    VorpHandshakeRequest request;
    request.lowest = StrToIntOrZero(NextWord(line));
    request.highest = StrToIntOrZero(NextWord(line));
    request.listenPort = StrToIntOrZero(NextWord(line));
    request.seenAddress = line.substr(0, line.find(':'));
    return request;
}

bool HandVorpHandshake(tIncomingSocket& socket, std::string_view line) {
    const VorpHandshakeRequest request = ParseVorpHandshake(line);
    // A port that cannot be dialled would put a useless node into the list.
    const bool portValid = request.listenPort > 0 && request.listenPort <= 65535;
    // Joins the address the socket sees with the port the peer says it listens on, since that is
    // where it can be dialled later.
    const TAddressRecord peer =
        ParseAddress(socket.RemoteDottedAddress(), uint16_t(portValid ? request.listenPort : 0));
    if (!Branches.vorpConnections || !portValid) {
        socket.Socket->SendText("VORP NOTOK " + FormatAddressWithPort(peer) + "\r\n\r\n");
        return false;
    }
    // AcceptIncoming has already sent the refusal line, so none is sent here.
    if (!Branches.vorpConnections->AcceptIncoming(socket, peer, request.lowest, request.highest))
        return false;
    // Only an address is taken as ours.
    if (Branches.root && IsDottedQuad(request.seenAddress))
        Branches.root->ExternalAddress = PadAddress(request.seenAddress);
    if (Branches.vorpNodes) Branches.vorpNodes->AddNode(peer);
    return true;
}
