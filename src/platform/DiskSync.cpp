/*
 * Opens the directory only to get a descriptor for fsync; a failed open or sync gives false.
 */
#include "platform/DiskSync.h"

#include <fcntl.h>
#include <unistd.h>

bool SyncDirectory(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}
