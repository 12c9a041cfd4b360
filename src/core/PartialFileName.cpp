/*
 * Builds a temporary name from a fixed lead, a given prefix and a fixed tail, and recognises names
 * by both ends.
 */
#include "core/PartialFileName.h"

namespace {
constexpr std::string_view Lead = ".Vandrel-";
constexpr std::string_view Tail = ".part";
} // namespace

std::string PartialFileName(const std::string& cachePrefix) {
    return std::string(Lead) + cachePrefix + std::string(Tail);
}

bool IsPartialFileName(std::string_view name) {
    // Strictly longer, so a lead and tail with nothing between them do not count.
    return name.size() > Lead.size() + Tail.size() && name.starts_with(Lead) &&
           name.ends_with(Tail);
}
