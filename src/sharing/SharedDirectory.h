#pragma once
// The directory part of library paths, held once however many files lie in it: a library
// of music keeps a few hundred folders for a hundred thousand files.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class SharedDirectory {
public:
    SharedDirectory() = default; // the empty directory
    explicit SharedDirectory(std::string_view directory);
    SharedDirectory(const SharedDirectory& other);
    SharedDirectory& operator=(SharedDirectory other);
    ~SharedDirectory();

    const std::string& Text() const;
    // Two handles on one text share one entry.
    bool SameAs(const SharedDirectory& other) const { return entry_ == other.entry_; }
    // Directories held by any handle; for tests.
    static std::size_t HeldCount();

private:
    // The text and the number of handles on it, in the pool of every held directory.
    using Entry = std::pair<const std::string, uint32_t>;
    Entry* entry_ = nullptr;
};
