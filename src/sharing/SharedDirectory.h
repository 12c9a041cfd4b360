#pragma once
// The directory part of library paths, held once however many files lie in it: a library
// of music keeps a few hundred folders for a hundred thousand files.
#include "core/TextCompare.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// FNV-1a over the text with its ASCII letters lower-cased, going on from hash: the hash of
// a path is that of its name going on from the hash of its directory.
constexpr std::size_t FoldStart = 14695981039346656037ull;
inline std::size_t FoldNoCase(std::size_t hash, std::string_view text) {
    for (const char c : text)
        hash = (hash ^ AsciiLower(static_cast<unsigned char>(c))) * 1099511628211ull;
    return hash;
}

class SharedDirectory {
public:
    SharedDirectory() = default; // the empty directory
    explicit SharedDirectory(std::string_view directory);
    SharedDirectory(const SharedDirectory& other);
    SharedDirectory& operator=(SharedDirectory other);
    ~SharedDirectory();

    const std::string& Text() const;
    // FoldNoCase(FoldStart, Text()), kept with the text.
    std::size_t FoldedHash() const;
    // Two handles on one text share one entry.
    bool SameAs(const SharedDirectory& other) const { return entry_ == other.entry_; }
    // Directories held by any handle; for tests.
    static std::size_t HeldCount();

    // What the pool keeps beside each text.
    struct Held {
        uint32_t handles = 0;
        std::size_t folded = 0;
    };

private:
    // The text and the number of handles on it, in the pool of every held directory.
    using Entry = std::pair<const std::string, Held>;
    Entry* entry_ = nullptr;
};
