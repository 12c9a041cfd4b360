#include "platform/DiskSync.h"

#include <fcntl.h>
#include <system_error>
#include <unistd.h>

std::future<bool> SyncOnThread(std::function<bool()> sync) {
    try {
        return std::async(std::launch::async, sync);
    } catch (const std::system_error&) {
        std::promise<bool> done;
        done.set_value(sync());
        return done.get_future();
    }
}

bool SyncDirectory(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}
