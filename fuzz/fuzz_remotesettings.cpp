// The maker's remote settings file as home connect reads and applies it.
#include "core/Branches.h"
#include "web/DataVandrel.h"
#include "web/RemoteSetting.h"
#include "web/RemoteSettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
std::string FilePath() {
    return "/dev/shm/vandrel-fuzz-" + std::to_string(getpid()) + ".VRS";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader takes a path, as home connect hands it the downloaded file.
    static const std::string path = FilePath();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const auto settings = ReadRemoteSettingsFile(path);
    std::remove(path.c_str());
    if (settings && settings->IsForThisVersion()) {
        TDataVandrel root;
        TRemoteSettingLst list;
        ApplyRemoteSettings(*settings, root, list);
    }
    return 0;
}
