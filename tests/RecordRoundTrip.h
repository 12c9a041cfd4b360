#pragma once
// Writes a node as its parent would (tag, record) followed by an end mark, under a fresh key,
// and reads it back; the end mark shows that the record was read exactly.
#include "core/Data.h"

#include <gtest/gtest.h>
#include <string>

constexpr int32_t EndMark = 777;

struct Saved {
    std::string key;
    std::string bytes;
};

inline Saved Save(TData& node) {
    TextFile out;
    out.OpenWriteMemory();
    Saved saved;
    saved.key = TBaseData::NewKey();
    TBaseData::WriteTag(out, node.Tag);
    node.SaveToFile(out);
    TBaseData::WriteInteger(out, EndMark);
    out.Close();
    saved.bytes = out.TakeMemory();
    return saved;
}

inline void Load(TData& node, const Saved& saved) {
    TextFile in;
    in.OpenReadMemory(saved.bytes);
    TBaseData::SetKey(saved.key);
    ASSERT_EQ(TBaseData::ReadTag(in), node.Tag);
    node.LoadFromFile(in);
    EXPECT_EQ(TBaseData::ReadInteger(in), EndMark);
}
