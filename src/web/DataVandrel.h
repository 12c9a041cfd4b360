#pragma once
// The root of the data tree: program-wide settings and state, the about page.
#include "core/Data.h"

inline const std::string MakerWebSite = "https://vandrel.example.org/";
#include "web/NetworkStatus.h"

class TDataVandrel : public TData {
public:
    TDataVandrel();

    uint8_t DataFileVersion = 6; // of the file being loaded
    std::string Key;             // the data file's key string

    std::string CacheDir;
    std::string DownloadDir;
    int32_t StartupDuration = 0;
    int32_t ShutdownDuration = 0;
    int32_t ListenPort = 0;
    std::string ExternalAddress;
    int32_t NetworkStatus = 1;
    bool BlockDangerous = false;
    TGuid ServentId{};
    bool InstallCounted = false;
    double LastUseCount = 0;
    double LastRemoteSettings = 0;
    double LastRemoteSettingsTry = 0;
    int32_t NewestMajor = 0;
    int32_t NewestMinor = 0;
    std::string UseCounterUrl;
    std::string InstallCounterUrl;
    int32_t UseCounterMinutes = 0;
    bool CountersEnabled = false;
    std::string RemoteSettingsUrl1, RemoteSettingsUrl2, RemoteSettingsUrl3;
    int32_t RemoteSettingsStartDelay = 0;
    int32_t RemoteSettingsInterval = 0;
    int32_t RemoteSettingsRetry = 0;
    std::string InstallerUrl1, InstallerUrl2;
    double HoldOffUntil = 0;
    bool HoldOffCounters = false;
    bool HoldOffRemoteSettings = false;

    // Reserved fields: no behaviour, kept in their place so that files stay readable.
    struct Reserved {
        int32_t field8 = 0;
        std::string field9, field10, field11;
        int32_t field12 = 0;
        double field13 = 0;
        bool field22 = false, field23 = false;
        double field24 = 0;
        int32_t field25 = 0, field26 = 0;
        double field27 = 0;
        std::string field40, field41, field42, field43;
        bool field46 = false;
    } reserved;

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    void LoadChild(TextFile& f, uint8_t tag) override;
    void Changed() override {}
    std::string GetCaption() const override { return "Vandrel"; }
    std::string GetTitle() const override { return "Vandrel"; }
    void BuildDetailPanel(PanelBuilder& panel) override;
    void FillButtonBar(ButtonBar& bar) override;

    // Fields 20 to 47: the part of the record that remote settings files carry too.
    void SaveRemoteFields(TextFile& f) const;
    void LoadRemoteFields(TextFile& f);
    // Fields 20 to 47 of another product node (a remote settings file's).
    void TakeRemoteFields(const TDataVandrel& from);

    bool NewerVersionKnown() const;
    void CalcNetworkStatus(const TrafficTotals& totals);
};
