#pragma once
// Creation and release of the listening server and the connection lists, in the places
// that start-up and shutdown give them.

// The incoming-socket list and the listening server on the listening-port setting. A port
// that cannot be opened ends the program with PortInUseMessage.
void StartListeningServer();
// The Gnutella connection list.
void StartGnutellaConnections();
// Every Gnutella connection, last first, then the list.
void StopGnutellaConnections();
// Every incoming socket (from the first), the server's handler, the listening socket.
void StopListeningServer();
