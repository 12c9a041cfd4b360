#pragma once
// Log lines of a Gnutella connection: connected, and lost with the reason.
#include "gnutella/Connection.h"

void LogConnectionChange(const tConnection& connection, ConnectionState old, ConnectionState now,
                         const char* reason);
