#pragma once
// The table of frame keys that every overlay node holds: 256 texts of 2 to 83 characters,
// read at start from the data file shipped with the program. Without a table the overlay
// stays off.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using VorpKeys = std::array<std::string, 256>;

namespace VorpKeyTable {
constexpr std::size_t MinKeyLength = 2;
constexpr std::size_t MaxKeyLength = 83;

// One key a line in index order; lines starting with '#' are comments. None unless there are
// exactly 256 keys, each of an allowed length.
std::optional<VorpKeys> Parse(std::string_view text);
// Reads and installs the table of a file; false, leaving the table as it was, when the file
// is missing or does not parse.
bool Load(const std::string& path);
void Install(const VorpKeys& keys);
void Clear();
bool Loaded();
// The key of an index; only while a table is loaded.
const std::string& Key(uint8_t index);
} // namespace VorpKeyTable
