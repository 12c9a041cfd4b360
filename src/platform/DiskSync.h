#pragma once
// Waiting for the disk without holding up the event loop.
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>

// Runs a job that waits for the disk on a thread of its own (here, where no thread can be
// had). What it works on stays untouched and alive until the answer is there.
template <class Job> auto OnDiskThread(Job job) -> std::future<std::invoke_result_t<Job&>> {
    const auto shared = std::make_shared<Job>(std::move(job));
    try {
        return std::async(std::launch::async, [shared] { return (*shared)(); });
    } catch (const std::system_error&) {
        std::promise<std::invoke_result_t<Job&>> done;
        done.set_value((*shared)());
        return done.get_future();
    }
}

// Syncs a directory, so that a rename inside it survives a crash.
bool SyncDirectory(const std::string& path);
