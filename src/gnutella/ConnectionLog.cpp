/*
 * Picks at most one log line for a state change by testing the new state first, then the old one;
 * a step such as Connecting to HandshakeSent matches no case and logs nothing.
 */
#include "gnutella/ConnectionLog.h"

#include "core/Format.h"
#include "core/ProgramClock.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <cmath>

// The text is tested with *reason, so reason must be an empty string when there is none, not a
// null pointer.
void LogConnectionChange(const tConnection& c, ConnectionState old, ConnectionState now,
                         const char* reason) {
    const std::string peer = UnpadAddress(c.Address) + ":" + std::to_string(c.Port);
    if (now == ConnectionState::Connected) {
        LogInfo(LogArea::Gnutella, c.GetDirection() + " connection with " + peer + " (" +
                                       (c.UserAgent.empty() ? "no user agent" : c.UserAgent) + ")");
    } else if (old == ConnectionState::Connected) {
        // Times are in days: a difference of 0.0005 times 86400 is 43.2, logged as 43 s.
        const long seconds = std::lround((Now() - c.ConnectedSince) * 86400.0);
        LogInfo(LogArea::Gnutella,
                "connection with " + peer + " lost after " + std::to_string(seconds) + " s and " +
                    std::to_string(c.Results) +
                    " results: " + (*reason ? reason : ConnectionStateName(now)));
    } else if (now == ConnectionState::Closed && *reason) {
        LogDebug(LogArea::Gnutella, "no connection with " + peer + ": " + reason);
    }
}
