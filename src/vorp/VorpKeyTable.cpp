/*
 * Keeps the program's one key table behind a pointer that is null until a table is installed. Load
 * passes the whole file to Parse and installs the result only when that succeeds. Key follows the
 * pointer unchecked, and the reference it returns ends with the next Install or Clear.
 */
#include "vorp/VorpKeyTable.h"

#include <fstream>
#include <memory>
#include <sstream>

namespace {
std::unique_ptr<VorpKeys> Table;
} // namespace

std::optional<VorpKeys> VorpKeyTable::Parse(std::string_view text) {
    VorpKeys keys;
    std::size_t count = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('#')) continue;
        // One empty line after the last key is accepted; an empty line with more text after it
        // fails the length test below.
        if (line.empty() && text.empty()) break;
        if (count == keys.size() || line.size() < MinKeyLength || line.size() > MaxKeyLength)
            return std::nullopt;
        keys[count++] = line;
    }
    if (count != keys.size()) return std::nullopt;
    return keys;
}

bool VorpKeyTable::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    const std::optional<VorpKeys> keys = Parse(text.str());
    if (!keys) return false;
    Install(*keys);
    return true;
}

void VorpKeyTable::Install(const VorpKeys& keys) {
    Table = std::make_unique<VorpKeys>(keys);
}

void VorpKeyTable::Clear() {
    Table.reset();
}

bool VorpKeyTable::Loaded() {
    return Table != nullptr;
}

const std::string& VorpKeyTable::Key(uint8_t index) {
    return (*Table)[index];
}
