#pragma once
// What file types change in the searches. The search list binds these when it exists;
// an empty hook means there is no search to change.
#include <cstdint>
#include <functional>

struct FileTypeHooks {
    // Frees the searches of the type and lowers the higher type numbers by one.
    std::function<void(int32_t type)> DropSearchesOfType;
    // Exchanges the two type numbers in every search.
    std::function<void(int32_t a, int32_t b)> SwapTypeNumbers;
    // Frees every search ("Restore defaults").
    std::function<void()> DropAllSearches;
};

extern FileTypeHooks FileTypeSearches;
