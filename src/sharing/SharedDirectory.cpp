#include "sharing/SharedDirectory.h"

#include <functional>
#include <unordered_map>

namespace {
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};
using Pool = std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>>;

// Never destroyed: library files that outlive the program's statics still let go of it.
Pool& Directories() {
    static Pool* pool = new Pool;
    return *pool;
}
} // namespace

SharedDirectory::SharedDirectory(std::string_view directory) {
    if (directory.empty()) return;
    Pool& pool = Directories();
    auto held = pool.find(directory);
    if (held == pool.end()) held = pool.emplace(std::string(directory), 0).first;
    entry_ = &*held;
    ++entry_->second;
}

SharedDirectory::SharedDirectory(const SharedDirectory& other) : entry_(other.entry_) {
    if (entry_) ++entry_->second;
}

SharedDirectory& SharedDirectory::operator=(SharedDirectory other) {
    std::swap(entry_, other.entry_);
    return *this;
}

SharedDirectory::~SharedDirectory() {
    if (!entry_ || --entry_->second > 0) return;
    Pool& pool = Directories();
    pool.erase(pool.find(entry_->first));
}

const std::string& SharedDirectory::Text() const {
    static const std::string none;
    return entry_ ? entry_->first : none;
}

std::size_t SharedDirectory::HeldCount() {
    return Directories().size();
}
