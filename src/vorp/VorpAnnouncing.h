#pragma once
// The announcing scans' steps: a file of our library, a recent file passed on.
#include <cstdint>

class TSharedFile;
class tRecentFile;

// Announces a library file as held by us. A file with a SHA-1 (and no reserved value) goes
// out as a plain file announcement, which carries the SHA-1 to version-2 peers; any other as
// an announcement with its reserved value.
void AnnounceLibraryFile(const TSharedFile& file);
// Passes a recent file on with the message kind given, to everyone but its holder and the
// neighbour that delivered it.
void RelayRecentFileEntry(const tRecentFile& entry, uint8_t messageKind);
