/*
 * Interns directory texts in one pool and counts the handles on each, so that equal directories
 * share one entry and can be compared by pointer. The last handle to go removes the entry. The
 * count is a plain integer without a lock.
 */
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
using Pool = std::unordered_map<std::string, SharedDirectory::Held, TextHash, std::equal_to<>>;

// Never destroyed: library files that outlive the program's statics still let go of it.
Pool& Directories() {
    static Pool* pool = new Pool;
    return *pool;
}
} // namespace

SharedDirectory::SharedDirectory(std::string_view directory) {
    // The empty directory has no entry, hence the null tests in the other methods.
    if (directory.empty()) return;
    Pool& pool = Directories();
    auto held = pool.find(directory);
    if (held == pool.end())
        held =
            pool.emplace(std::string(directory), Held{0, FoldNoCase(FoldStart, directory)}).first;
    // Elements of an unordered_map keep their address when it grows, so this pointer stays valid
    // until the entry is erased.
    entry_ = &*held;
    ++entry_->second.handles;
}

SharedDirectory::SharedDirectory(const SharedDirectory& other) : entry_(other.entry_) {
    if (entry_) ++entry_->second.handles;
}

SharedDirectory& SharedDirectory::operator=(SharedDirectory other) {
    // The parameter is already a counted copy and releases the old entry when it is destroyed.
    std::swap(entry_, other.entry_);
    return *this;
}

SharedDirectory::~SharedDirectory() {
    if (!entry_ || --entry_->second.handles > 0) return;
    Pool& pool = Directories();
    pool.erase(pool.find(entry_->first));
}

const std::string& SharedDirectory::Text() const {
    static const std::string none;
    return entry_ ? entry_->first : none;
}

std::size_t SharedDirectory::FoldedHash() const {
    return entry_ ? entry_->second.folded : FoldStart;
}

std::size_t SharedDirectory::HeldCount() {
    return Directories().size();
}
