#pragma once
// Waiting for the disk without holding up the event loop.
#include <functional>
#include <future>
#include <string>

// Runs a job that waits for the disk on a thread of its own (here, where no thread can be
// had). What it works on stays untouched and alive until the answer is there.
std::future<bool> SyncOnThread(std::function<bool()> sync);

// Syncs a directory, so that a rename inside it survives a crash.
bool SyncDirectory(const std::string& path);
