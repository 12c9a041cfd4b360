/*
 * Sets up a source, saves and loads its record, and gives up its connection on destruction. Saving
 * and loading must keep the same field order.
 */
#include "downloads/DownloadNode.h"

#include "core/Branches.h"
#include "core/ProgramClock.h"
#include "core/Version.h"
#include "downloads/DownloadHooks.h"
#include "web/DataVandrel.h"

namespace {
constexpr uint8_t DownloadNodeTag = 6;
} // namespace

// RetryAfter starts in the past, so a new source can be tried at once.
TDownload_Node::TDownload_Node()
    : AddressCheckTime(Now()), RetryAfter(Now() - 1), UserAgent(ProgramName + " " + VersionText) {
    Persistent = true;
    Tag = DownloadNodeTag;
    RefreshEnabled = false;
}

TDownload_Node::~TDownload_Node() {
    ConnectionKind = ConnectionDestroying;
    if (tConnectionDownload* connection = Connection) {
        // Cleared before the hook runs, so that code reached from it no longer finds the
        // connection here.
        Connection = nullptr;
        if (DownloadHook.freeConnection) DownloadHook.freeConnection(connection);
    }
}

void TDownload_Node::SaveToFile(TextFile& f) {
    WriteString(f, Address);
    WriteInteger(f, Port);
    WriteInteger(f, FileIndex);
    WriteByte(f, Quality);
    WriteInteger(f, AttemptScore);
    WriteBoolean(f, Announced);
    WriteString(f, NodeFileName);
}

void TDownload_Node::LoadFromFile(TextFile& f) {
    Address = ReadString(f);
    Port = ReadInteger(f);
    FileIndex = ReadInteger(f);
    Quality = ReadByte(f);
    // Whole-number halving: 7 loads as 3, 1 as 0.
    AttemptScore = ReadInteger(f) / 2;
    Announced = ReadBoolean(f);
    // Without a root the current format is assumed.
    if (!Branches.root || Branches.root->DataFileVersion >= 5) NodeFileName = ReadString(f);
}
