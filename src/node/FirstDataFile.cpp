/*
 * Builds a data tree for a new home in memory, fills it with settings, seed addresses and a
 * default share, and saves it once. WriteFirstDataFile works through the global Branches table,
 * because the helpers it calls reach the branches there and not through arguments. It therefore
 * copies the table first and puts the copy back after the tree is deleted. The branches have to be
 * completed before remote settings, nodes or shares are added.
 */
#include "node/FirstDataFile.h"

#include "core/Branches.h"
#include "core/DPT_DataStructuur.h"
#include "core/Format.h"
#include "gnutella/DPT_Node.h"
#include "sharing/ShareLst.h"
#include "vorp/VORPNodeLst.h"
#include "web/DataVandrel.h"
#include "web/RemoteSetting.h"
#include "web/RemoteSettingsJson.h"

#include <QFile>

#include <charconv>
#include <filesystem>
#include <fstream>

std::vector<std::pair<int, std::string>> ReadDefaultRemoteSettings(const std::string& path) {
    std::vector<std::pair<int, std::string>> settings;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        int id = 0;
        // The number must fill the text up to the first space: "12 abc" gives 12 and "abc", while
        // "12x abc" stops at the x and is skipped. Later spaces stay part of the value.
        const auto [end, error] = std::from_chars(line.data(), line.data() + space, id);
        if (error != std::errc() || end != line.data() + space) continue;
        settings.emplace_back(id, line.substr(space + 1));
    }
    return settings;
}

namespace {
void AddDefaultRemoteSettings(const std::string& path, TDataVandrel& root) {
    if (!path.ends_with(".json")) {
        for (auto& [id, value] : ReadDefaultRemoteSettings(path))
            Branches.remoteSettings->Append(id, value);
        return;
    }
    QFile file(QString::fromStdString(path));
    std::string error;
    const auto description =
        file.open(QIODevice::ReadOnly) ? RemoteSettingsFromJson(file.readAll(), error) : nullptr;
    // When the file does not open or yields no description, root stays as it was, CountersEnabled
    // included.
    if (!description) return;
    ApplyRemoteSettings(*description, root, *Branches.remoteSettings);
    // A new installation contacts no server until its user switches home connect on.
    root.CountersEnabled = false;
}
} // namespace

bool WriteFirstDataFile(const FirstDataFileSettings& settings) {
    std::error_code error;
    std::filesystem::create_directories(settings.home, error);
    if (error) return false;

    const FixedBranches saved = Branches;
    auto* root = new TDataVandrel;
    root->CacheDir = settings.home + "Cache/";
    root->DownloadDir = settings.home + "Download/";
    root->ListenPort = settings.listenPort;
    root->ExternalAddress = settings.externalAddress;
    root->ServentId = NewGuid();
    root->NetworkStatus = 1;
    // Creates just the branches whose pointers are null, so the table is expected to be empty at
    // this point.
    CompleteFixedBranches(root);
    AddDefaultRemoteSettings(settings.remoteSettingsFile, *root);
    for (const auto& [address, port] : settings.nodes)
        DPTNode.SeeNode(address, port);
    for (const auto& [address, port] : settings.vorpNodes)
        Branches.vorpNodes->AddNode(ParseAddress(address, uint16_t(port)));
    AddDefaultShare(*root, *Branches.shares);

    TextFile f;
    bool ok = true;
    try {
        // Placed as the previous generation: start-up reads it through the fall-back, and
        // the first save of the new home leaves a Vandrel.Dat and no Vandrel.Bak.
        f.OpenWrite(settings.home + "Vandrel.Bak");
        root->SaveToFile(f);
        f.Close();
    } catch (const std::exception&) {
        // The failure is only recorded here, so that the tree is still deleted and the table still
        // restored below.
        f.CloseQuietly();
        ok = false;
    }
    delete root;
    Branches = saved;
    return ok;
}
