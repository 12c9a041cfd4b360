/*
 * Sends one text to the connected peers that have not had it lately; each connection's own map of
 * texts and send times is the memory for that.
 */
#include "gnutella/GnuQueryRepeat.h"

#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "gnutella/Connection.h"
#include "gnutella/GnuMessages.h"
#include "gnutella/GnuOwnDescriptors.h"

#include <vector>

int SendQueryUnrepeated(const std::string& text) {
    if (!PresentConnections || ApplicationState != ApplicationStates::Running ||
        text.size() > MaxQueryTextSent)
        return 0;
    const double now = Now();
    int sent = 0;
    // One descriptor, one id, for every peer of the round: the mesh floods it once.
    std::string descriptor;
    const std::vector<tConnection*>& items = PresentConnections->Items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        tConnection* connection = items[i];
        if (connection->State != ConnectionState::Connected) continue;
        auto& texts = connection->QueryTextsSent;
        const auto known = texts.find(text);
        if (known != texts.end() && now - known->second < QueryRepeatPause) continue;
        // Built for the first peer that is due, so a round with nobody due builds nothing.
        if (descriptor.empty()) descriptor = BuildQuery(text);
        connection->SendBuffer(descriptor);
        // Expired texts are cleared on each send, which keeps the map to those of the last half
        // hour.
        std::erase_if(texts,
                      [now](const auto& entry) { return now - entry.second >= QueryRepeatPause; });
        texts[text] = now;
        ++sent;
    }
    return sent;
}
