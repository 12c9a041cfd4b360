#pragma once
// Tells when the entries of a watched directory change (the system's file notification):
// a file or directory made, removed, renamed or touched in it.
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

class QFileSystemWatcher;

class DirectoryWatcher {
public:
    DirectoryWatcher();
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // Runs from the event loop with the directory as it was given to Watch.
    std::function<void(const std::string& directory)> onChanged;

    // Watching a directory twice is watching it once. False when the system refuses (too
    // many watches, or no such directory).
    bool Watch(const std::string& directory);
    void Clear();
    std::size_t Count() const { return watched_.size(); }

private:
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::unordered_set<std::string> watched_;
};
