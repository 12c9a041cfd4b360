/*
 * Writes and reads a node's saved record and limits how often the node is dialled. The record has
 * no field names, so saving and loading must handle the same fields in the same order. A dialler
 * asks DialAllowed first and calls NoteDialAttempt when it tries.
 */
#include "gnutella/Node.h"

#include "core/ProgramClock.h"

namespace {
constexpr uint8_t NodeTag = 3;
}

TNode::TNode() : ValidCheckedAt(Now()) {
    Persistent = true;
    Tag = NodeTag;
}

void TNode::SaveToFile(TextFile& f) {
    WriteAddress(f, Address);
    WriteDateTime(f, FirstSeen);
    WriteDateTime(f, LastSeen);
    WriteInteger(f, SuccessCount);
    WriteDateTime(f, LastConnected);
    WriteFloat(f, HoursConnected);
    WriteFloat(f, BytesDownloaded);
    WriteFloat(f, BytesUploaded);
    WriteCardinal(f, SourceSightings);
    WriteCardinal(f, ResultsDelivered);
    WriteByte(f, BadBlockCount);
    WriteDateTime(f, BadBlockTime);
    TData::SaveToFile(f); // no children: the end byte only
}

// Follows the order of SaveToFile, not that of the class, where BytesUploaded is declared much
// later; a swapped pair would load each value into the other's field.
void TNode::LoadFromFile(TextFile& f) {
    Address = ReadAddress(f);
    FirstSeen = ReadDateTime(f);
    LastSeen = ReadDateTime(f);
    SuccessCount = ReadInteger(f);
    LastConnected = ReadDateTime(f);
    HoursConnected = ReadFloat(f);
    BytesDownloaded = ReadFloat(f);
    BytesUploaded = ReadFloat(f);
    SourceSightings = ReadCardinal(f);
    ResultsDelivered = ReadCardinal(f);
    BadBlockCount = ReadByte(f);
    BadBlockTime = ReadDateTime(f);
    TData::LoadFromFile(f);
}

bool DialAllowed(const TNode& node, double now) {
    // A node tried 30 seconds ago is refused, one tried 61 seconds ago is allowed.
    const double since = now - node.LastDialAttempt;
    // A clock set back must not lock the node out until it catches up.
    return since < 0 || since >= DialInterval;
}

void NoteDialAttempt(TNode& node, double now) {
    node.LastDialAttempt = now;
}
