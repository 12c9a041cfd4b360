#include "uninstall/Remover.h"

#include "core/FieldCodec.h"
#include "downloads/CacheFileName.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
void Remove(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Only what the program itself puts there: a user may have pointed the cache directory at a
// folder of their own.
bool IsProgramCacheFile(const std::string& name) {
    CacheName parsed;
    return name == "RMS.VSF" || ParseCacheName(name, parsed);
}

void EmptyCacheDir(const std::string& cacheDir) {
    std::error_code error;
    for (fs::directory_iterator it(cacheDir, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        if (it->is_regular_file(ignored) && IsProgramCacheFile(name)) Remove(it->path().string());
    }
    Remove(cacheDir); // only when nothing else is left in it
}
} // namespace

std::string CacheDirOfInstallation(const std::string& dir) {
    for (const char* name : {"Vandrel.Dat", "Vandrel.Bak"}) {
        if (!fs::exists(dir + name)) continue;
        TextFile f;
        try {
            f.OpenRead(dir + name);
            const uint8_t version = TBaseData::ReadRawByte(f);
            // Every format the program wrote begins its root record with the cache directory.
            if (version != 1 && version != 2 && (version < 4 || version > 6)) return {};
            TBaseData::SetKey(TBaseData::ReadPlainString(f));
            std::string cacheDir = TBaseData::ReadString(f);
            f.Close();
            if (cacheDir.empty()) return {};
            if (cacheDir.back() != '/') cacheDir += '/';
            return cacheDir;
        } catch (const std::exception&) {
            f.CloseQuietly();
        }
    }
    return {};
}

void RemoveInstallation(const RemovalPlaces& places) {
    const std::string& dir = places.programDir;
    const std::string cacheDir = CacheDirOfInstallation(dir);
    if (!cacheDir.empty()) EmptyCacheDir(cacheDir);

    for (const char* name : {"Vandrel", "Uninstall_Vandrel", "upgrade-keys.pub", "Vandrel.Dat",
                             "Vandrel.Bak", "Vandrel.Nw", "Vandrel.ids", "Vandrel.ctl"})
        Remove(dir + name);
    // The help pages are the installation's own, all of them.
    std::error_code ignored;
    fs::remove_all(dir + "data/help", ignored);
    for (const char* name : {"remote-settings.json", "remote-settings.txt", "vorp-keys.txt"})
        Remove(dir + "data/" + name);
    Remove(dir + "data");
    Remove(dir); // only when nothing else is left in it (downloads, for example)

    const std::string menu = places.applications + "Vandrel/";
    for (const char* name :
         {"Vandrel.desktop", "Uninstall Vandrel.desktop", "Vandrel Help.desktop"})
        Remove(menu + name);
    Remove(menu);
    Remove(places.desktop + "Vandrel.desktop");
}
