/*
 * Keeps the program-wide settings in the root node, moves them to and from the data file and shows
 * some of them on the about page. The record is positional: saving and loading pass through the
 * same fields in the same order, so the two sides must change together. The fields shared with
 * remote settings files form a block of their own, which can be written, read or copied from
 * another node.
 */
#include "web/DataVandrel.h"

#include "core/Branches.h"
#include "core/Globals.h"
#include "core/Presentation.h"
#include "core/UserIO.h"
#include "core/Version.h"
#include "platform/Files.h"
#include "web/NetworkStatus.h"

namespace {
constexpr uint32_t TooltipBackground = 0xFFFFE1;
const std::string MailAddress = "contact@vandrel.example.org";
} // namespace

TDataVandrel::TDataVandrel() {
    Persistent = true;
    ShowInTree = true;
    ExpandedInTree = true;
    DetailHeight = 500;
    HasList = false;
    RebuildDetailPanel = false;
    RefreshEnabled = false;
}

// The reserved fields hold their places in the block: leaving one out would shift every later
// value, and LoadRemoteFields would put them into the wrong fields. A field added here belongs at
// the same place there, and in TakeRemoteFields too.
void TDataVandrel::SaveRemoteFields(TextFile& f) const {
    WriteInteger(f, NewestMajor);
    WriteInteger(f, NewestMinor);
    WriteBoolean(f, reserved.field22);
    WriteBoolean(f, reserved.field23);
    WriteWholeFloat(f, reserved.field24);
    WriteInteger(f, reserved.field25);
    WriteInteger(f, reserved.field26);
    WriteWholeFloat(f, reserved.field27);
    WriteString(f, UseCounterUrl);
    WriteString(f, InstallCounterUrl);
    WriteInteger(f, UseCounterMinutes);
    WriteBoolean(f, CountersEnabled);
    WriteString(f, RemoteSettingsUrl1);
    WriteString(f, RemoteSettingsUrl2);
    WriteString(f, RemoteSettingsUrl3);
    WriteInteger(f, RemoteSettingsStartDelay);
    WriteInteger(f, RemoteSettingsInterval);
    WriteInteger(f, RemoteSettingsRetry);
    WriteString(f, InstallerUrl1);
    WriteString(f, InstallerUrl2);
    WriteString(f, reserved.field40);
    WriteString(f, reserved.field41);
    WriteString(f, reserved.field42);
    WriteString(f, reserved.field43);
    WriteWholeFloat(f, HoldOffUntil);
    WriteBoolean(f, HoldOffCounters);
    WriteBoolean(f, reserved.field46);
    WriteBoolean(f, HoldOffRemoteSettings);
}

// Values go straight into the node as they are read, so an exception halfway would leave the
// earlier fields new and the later ones old.
void TDataVandrel::LoadRemoteFields(TextFile& f) {
    NewestMajor = ReadInteger(f);
    NewestMinor = ReadInteger(f);
    reserved.field22 = ReadBoolean(f);
    reserved.field23 = ReadBoolean(f);
    reserved.field24 = ReadWholeFloat(f);
    reserved.field25 = ReadInteger(f);
    reserved.field26 = ReadInteger(f);
    reserved.field27 = ReadWholeFloat(f);
    UseCounterUrl = ReadString(f);
    InstallCounterUrl = ReadString(f);
    UseCounterMinutes = ReadInteger(f);
    CountersEnabled = ReadBoolean(f);
    RemoteSettingsUrl1 = ReadString(f);
    RemoteSettingsUrl2 = ReadString(f);
    RemoteSettingsUrl3 = ReadString(f);
    RemoteSettingsStartDelay = ReadInteger(f);
    RemoteSettingsInterval = ReadInteger(f);
    RemoteSettingsRetry = ReadInteger(f);
    InstallerUrl1 = ReadString(f);
    InstallerUrl2 = ReadString(f);
    reserved.field40 = ReadString(f);
    reserved.field41 = ReadString(f);
    reserved.field42 = ReadString(f);
    reserved.field43 = ReadString(f);
    HoldOffUntil = ReadWholeFloat(f);
    HoldOffCounters = ReadBoolean(f);
    reserved.field46 = ReadBoolean(f);
    HoldOffRemoteSettings = ReadBoolean(f);
}

// Copies the block and nothing else. The directories, ServentId, InstallCounted and the times of
// the last contacts stay as they are, so taking over another node's settings does not forget which
// counts were already made.
void TDataVandrel::TakeRemoteFields(const TDataVandrel& from) {
    NewestMajor = from.NewestMajor;
    NewestMinor = from.NewestMinor;
    reserved.field22 = from.reserved.field22;
    reserved.field23 = from.reserved.field23;
    reserved.field24 = from.reserved.field24;
    reserved.field25 = from.reserved.field25;
    reserved.field26 = from.reserved.field26;
    reserved.field27 = from.reserved.field27;
    UseCounterUrl = from.UseCounterUrl;
    InstallCounterUrl = from.InstallCounterUrl;
    UseCounterMinutes = from.UseCounterMinutes;
    CountersEnabled = from.CountersEnabled;
    RemoteSettingsUrl1 = from.RemoteSettingsUrl1;
    RemoteSettingsUrl2 = from.RemoteSettingsUrl2;
    RemoteSettingsUrl3 = from.RemoteSettingsUrl3;
    RemoteSettingsStartDelay = from.RemoteSettingsStartDelay;
    RemoteSettingsInterval = from.RemoteSettingsInterval;
    RemoteSettingsRetry = from.RemoteSettingsRetry;
    InstallerUrl1 = from.InstallerUrl1;
    InstallerUrl2 = from.InstallerUrl2;
    reserved.field40 = from.reserved.field40;
    reserved.field41 = from.reserved.field41;
    reserved.field42 = from.reserved.field42;
    reserved.field43 = from.reserved.field43;
    HoldOffUntil = from.HoldOffUntil;
    HoldOffCounters = from.HoldOffCounters;
    reserved.field46 = from.reserved.field46;
    HoldOffRemoteSettings = from.HoldOffRemoteSettings;
}

void TDataVandrel::SaveToFile(TextFile& f) {
    // The layout written is version 6 whatever was loaded, so a node read from a version 4 or 5
    // file moves up here. The field and the byte written must stay the same number.
    DataFileVersion = 6;
    WriteRawByte(f, 6);
    // Each save replaces the key that was loaded. The key goes out ahead of the other strings and
    // through WritePlainString, because LoadFromFile reads it with ReadPlainString and calls
    // SetKey before its first ReadString.
    Key = NewKey();
    WritePlainString(f, Key);
    WriteString(f, CacheDir);
    WriteString(f, DownloadDir);
    WriteInteger(f, StartupDuration);
    WriteInteger(f, ShutdownDuration);
    WriteInteger(f, ListenPort);
    WriteString(f, ExternalAddress);
    WriteInteger(f, NetworkStatus);
    WriteInteger(f, reserved.field8);
    WriteString(f, reserved.field9);
    WriteString(f, reserved.field10);
    WriteString(f, reserved.field11);
    WriteInteger(f, reserved.field12);
    WriteDateTime(f, reserved.field13);
    WriteBoolean(f, BlockDangerous);
    WriteGuid(f, ServentId);
    WriteBoolean(f, InstallCounted);
    WriteDateTime(f, LastUseCount);
    WriteDateTime(f, LastRemoteSettings);
    WriteDateTime(f, LastRemoteSettingsTry);
    SaveRemoteFields(f);
    TData::SaveToFile(f);
}

void TDataVandrel::LoadFromFile(TextFile& f) {
    const uint8_t version = ReadRawByte(f);
    // Tested before any field is set: 4, 5 and 6 pass, while 3 or 7 throws and leaves the node as
    // it was.
    if (version < 4 || version > 6) throw DataFileError("Invalid vandrel.dat version");
    // The three versions are read alike in this method; the number stays on the node, which
    // LoadChild hands to LoadFixedBranch.
    DataFileVersion = version;
    Key = ReadPlainString(f);
    SetKey(Key);
    CacheDir = ReadString(f);
    DownloadDir = ReadString(f);
    StartupDuration = ReadInteger(f);
    ShutdownDuration = ReadInteger(f);
    ListenPort = ReadInteger(f);
    ExternalAddress = ReadString(f);
    NetworkStatus = ReadInteger(f);
    reserved.field8 = ReadInteger(f);
    reserved.field9 = ReadString(f);
    reserved.field10 = ReadString(f);
    reserved.field11 = ReadString(f);
    reserved.field12 = ReadInteger(f);
    reserved.field13 = ReadDateTime(f);
    BlockDangerous = ReadBoolean(f);
    ServentId = ReadGuid(f);
    InstallCounted = ReadBoolean(f);
    LastUseCount = ReadDateTime(f);
    LastRemoteSettings = ReadDateTime(f);
    LastRemoteSettingsTry = ReadDateTime(f);
    LoadRemoteFields(f);
    // Directories that cannot be created are left as they are.
    if (!CacheDir.empty() && !DirectoryExists(CacheDir)) CreateDirectories(CacheDir);
    if (!DownloadDir.empty() && !DirectoryExists(DownloadDir)) CreateDirectories(DownloadDir);
    TData::LoadFromFile(f);
}

void TDataVandrel::LoadChild(TextFile& f, uint8_t tag) {
    LoadFixedBranch(*this, tag, f);
}

// The minor numbers count only when the major ones are equal. For a program of version 2.5, a
// newest of 2.6 or 3.0 is newer, while 2.5, 2.4 and 1.9 are not.
bool TDataVandrel::NewerVersionKnown() const {
    return NewestMajor > VersionMajor ||
           (NewestMajor == VersionMajor && NewestMinor > VersionMinor);
}

// The result is only stored; it reaches the data file with the next save.
void TDataVandrel::CalcNetworkStatus(const TrafficTotals& totals) {
    NetworkStatus = ComputeNetworkStatus(totals);
}

// Lays out the page by fixed coordinates. The number returned by AddFramedPanel is the first
// argument for items inside that frame; 0 stands for the page itself. Texts are taken from the
// fields at this moment, so a later change shows only when the panel is built again.
void TDataVandrel::BuildDetailPanel(PanelBuilder& panel) {
    panel.AddLabel(0, 20, 1, "Take, Share and Enjoy!",
                   PanelFont{"Times New Roman", 23, StyleItalic, 0});
    const int about = panel.AddFramedPanel(0, 50, 50, 260, 85, TooltipBackground);
    panel.AddLabel(about, 5, 5, ProgramName + "  version " + VersionText);
    panel.AddLabel(about, 5, 20, "Free and open file sharing for everyone.");
    panel.AddLabel(about, 5, 45, "Website");
    panel.AddLink(about, 55, 45, MakerWebSite, MakerWebSite);
    panel.AddLabel(about, 5, 60, "E-Mail");
    panel.AddLink(about, 55, 60, MailAddress, "mailto:" + MailAddress);

    panel.AddLabel(0, 50, 140,
                   std::string("Contact with the Vandrel website (usage counters, settings, new "
                               "versions): ") +
                       (CountersEnabled ? "on" : "off"));

    static const char* const thanks[4] = {
        "With thanks to everyone who shares,", "to the authors of the Gnutella protocol",
        "documents, to the Qt and zlib projects,", "and to our testers."};
    const int circle = panel.AddFramedPanel(0, 350, 170, 161, 153, 0xFF0000);
    panel.SetVisible(circle, false);
    for (int i = 0; i < 4; ++i) {
        // The four lines are 15 units apart, at 1, 16, 31 and 46.
        const int line = panel.AddLabel(0, 500, 1 + 15 * i, thanks[i]);
        // The handler runs after this method has returned: circle is copied, but panel is held by
        // reference and must outlive it. The flag sits behind a shared pointer because captured
        // values are const inside the lambda, while the bool pointed to can change.
        panel.OnDoubleClick(line, [&panel, circle, shown = std::make_shared<bool>(false)] {
            *shown = !*shown;
            panel.SetVisible(circle, *shown);
        });
    }

    // The text below speaks of an upgrade button, which FillButtonBar adds under the same test;
    // with differing tests it could point to a button that is not there.
    if (NewerVersionKnown()) {
        const std::string newest = std::to_string(NewestMajor) + "." + std::to_string(NewestMinor);
        const int notice = panel.AddFramedPanel(0, 0, 420, 260, 115, TooltipBackground);
        panel.AddLabel(notice, 5, 5, "New Version", PanelFont{"Times New Roman", 23, StyleBold, 0});
        panel.AddLabel(notice, 5, 40, "A new version of Vandrel is available.");
        panel.AddLabel(notice, 5, 55, "We recommend you to upgrade to Vandrel " + newest + ".");
        panel.AddLabel(notice, 5, 70, "Click the upgrade button below to");
        panel.AddLabel(notice, 5, 85, "download and install Vandrel " + newest + ".");
    }
}

void TDataVandrel::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, 510);
    // The user's switch for every contact with the maker's web server.
    bar.AddLeft(
        CountersEnabled ? "Stop contact with the website" : "Allow contact with the website", 2,
        [this] {
            // The button's text was chosen when the bar was filled, so the node is shown again
            // after the flip. The new value is not written to disk here; it goes out with the next
            // SaveToFile.
            CountersEnabled = !CountersEnabled;
            if (PresentationActive()) Presentation->ShowNode(this);
        },
        3);
    if (NewerVersionKnown())
        bar.AddLeft(
            "Upgrade to Vandrel " + std::to_string(NewestMajor) + "." + std::to_string(NewestMinor),
            1,
            [] {
                // UserIO is looked up at the click, not when the bar is filled; without one the
                // click does nothing.
                if (UserIO) UserIO->StartUpgrade();
            },
            3);
}
