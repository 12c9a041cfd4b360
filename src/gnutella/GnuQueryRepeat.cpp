#include "gnutella/GnuQueryRepeat.h"

#include "core/ProgramClock.h"
#include "gnutella/Connection.h"
#include "gnutella/GnuMessages.h"

#include <vector>

int SendQueryUnrepeated(const std::string& text) {
    if (!PresentConnections) return 0;
    const double now = Now();
    int sent = 0;
    const std::vector<tConnection*>& items = PresentConnections->Items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        tConnection* connection = items[i];
        if (connection->State != ConnectionState::Connected) continue;
        auto& texts = connection->QueryTextsSent;
        const auto known = texts.find(text);
        if (known != texts.end() && now - known->second < QueryRepeatPause) continue;
        if (!SendQueryTo(*connection, text)) continue;
        std::erase_if(texts,
                      [now](const auto& entry) { return now - entry.second >= QueryRepeatPause; });
        texts[text] = now;
        ++sent;
    }
    return sent;
}
