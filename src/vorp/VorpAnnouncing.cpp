/*
 * Turns a library file or a recent file into a call on the connection list, choosing between the
 * two kinds of announcement. Without a connection list nothing is sent.
 */
#include "vorp/VorpAnnouncing.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "sharing/RecentFileLst.h"
#include "sharing/SharedFile.h"
#include "vorp/VORPConnectionLst.h"
#include "vorp/VorpProtocol.h"
#include "web/DataVandrel.h"

void AnnounceLibraryFile(const TSharedFile& file) {
    TVORPConnectionLst* connections = Branches.vorpConnections;
    const TDataVandrel* root = Branches.root;
    if (!connections || !root) return;
    // Our own address serves as both holder and via, since no neighbour delivered the file; the
    // hop count starts at 0.
    const TAddressRecord own = ParseAddress(root->ExternalAddress, uint16_t(root->ListenPort));
    if (file.HasHash() && file.Reserved == 0)
        connections->AnnounceFile(own, file.FileName(), file.Hash(), own, 0,
                                  int32_t(file.FileIndex), file.FileSize);
    else
        connections->AnnounceFileWithNumber(own, file.FileName(), own, file.Reserved, 0,
                                            int32_t(file.FileIndex), file.FileSize);
}

// The hop count goes out as stored, because HandleAnnouncement raised it on receipt. SourceAddress
// is passed as via, which keeps the file from going straight back. Kinds other than
// KindFileWithNumber take the plain form.
void RelayRecentFileEntry(const tRecentFile& entry, uint8_t messageKind) {
    TVORPConnectionLst* connections = Branches.vorpConnections;
    if (!connections) return;
    if (messageKind == Vorp::KindFileWithNumber)
        connections->AnnounceFileWithNumber(entry.HolderAddress, entry.FileName,
                                            entry.SourceAddress, entry.Reserved, entry.HopCount,
                                            entry.FileIndex, entry.FileSize);
    else
        connections->AnnounceFile(entry.HolderAddress, entry.FileName, entry.Hash,
                                  entry.SourceAddress, entry.HopCount, entry.FileIndex,
                                  entry.FileSize);
}
