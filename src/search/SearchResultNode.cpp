/*
 * Stores one source of a search result as a flat record without field names, so the writer and the
 * reader must keep the same field order.
 */
#include "search/SearchResultNode.h"

#include "core/Branches.h"
#include "web/DataVandrel.h"

namespace {
constexpr uint8_t SearchTag = 4;
} // namespace

TSearchResult_Node::TSearchResult_Node() {
    Persistent = true;
    Tag = SearchTag;
    // The result refreshes once for the whole offer.
    RefreshEnabled = false;
}

void TSearchResult_Node::SaveToFile(TextFile& f) {
    WriteString(f, Address);
    WriteInteger(f, Port);
    WriteInteger(f, FileIndex);
    WriteBoolean(f, Announced);
    WriteString(f, NodeFileName);
}

void TSearchResult_Node::LoadFromFile(TextFile& f) {
    Address = ReadString(f);
    Port = ReadInteger(f);
    FileIndex = ReadInteger(f);
    Announced = ReadBoolean(f);
    // With no root to ask for the format, the record is taken to hold the name.
    if (!Branches.root || Branches.root->DataFileVersion >= 5) NodeFileName = ReadString(f);
}
