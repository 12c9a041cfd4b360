/*
 * Requests two counter pages and a settings file from the web, each kind with a busy flag that is
 * set when its request starts and cleared on completion, so no kind overlaps itself. Addresses,
 * limits and the record of what was done live in the root node; this object holds the times of the
 * last attempts. Completions pass through Guard, which keeps the count of pending requests.
 */
#include "web/HomeConnect.h"

#include "core/Branches.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "core/Version.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Random.h"
#include "web/DataVandrel.h"
#include "web/RemoteSetting.h"
#include "web/RemoteSettingsFile.h"

#include <cmath>
#include <cstdio>

tHomeConnect* HomeConnect = nullptr;

namespace {
// A counter page is small; its answer is dropped.
HttpGetLimits DefaultCounterLimits() {
    HttpGetLimits limits;
    limits.idleTimeoutMs = 20000;
    limits.totalTimeoutMs = 30000;
    limits.maxBytes = 64 * 1024;
    return limits;
}

HttpGetLimits DefaultSettingsLimits() {
    HttpGetLimits limits;
    limits.idleTimeoutMs = 20000;
    limits.totalTimeoutMs = 60000;
    limits.maxBytes = 1024 * 1024;
    return limits;
}

bool HeldOff(const TDataVandrel& root, bool holdOffFlag) {
    return holdOffFlag && Now() <= root.HoldOffUntil;
}

// False within a minute of the last attempt; otherwise the attempt is now.
bool MinutePassed(double& lastAttempt, bool wait) {
    // Without wait the test is skipped, but the time is still noted. A refusal leaves the time
    // alone, so frequent calls cannot keep putting off the next attempt.
    if (wait && Now() - lastAttempt < Clock::OneMinute) return false;
    lastAttempt = Now();
    return true;
}

bool Running() {
    return ApplicationState == ApplicationStates::Running && Branches.root;
}
} // namespace

tHomeConnect::tHomeConnect()
    : LastUseAttempt(Now()), LastInstallAttempt(Now()), LastSettingsAttempt(Now()),
      ProgramStart(Now()), counterLimits(DefaultCounterLimits()),
      settingsLimits(DefaultSettingsLimits()), self_(std::make_shared<tHomeConnect*>(this)) {
    HomeConnect = this;
}

tHomeConnect::~tHomeConnect() {
    *self_ = nullptr;
    if (HomeConnect == this) HomeConnect = nullptr;
}

// Year 2000, month 3, day 5 with the prefix CNTUSE gives CNTUSE20000305.HTML.
std::string tHomeConnect::CounterPage(const std::string& prefix, double date) {
    const Clock::Parts d = Clock::Decode(date);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);
    return prefix + text + ".HTML";
}

void tHomeConnect::HomeConnectStep() {
    if (!Running()) return;
    switch (Random::Below(3)) {
    case 0:
        RequestUseCounter();
        break;
    case 1:
        RequestInstallCounter();
        break;
    default:
        FetchRemoteSettings();
        break;
    }
}

void tHomeConnect::RequestUseCounter() {
    UseCounter(true);
}

void tHomeConnect::RequestInstallCounter() {
    InstallCounter(true);
}

void tHomeConnect::FetchRemoteSettings() {
    RemoteSettings(true);
}

void tHomeConnect::ConnectNow() {
    UseCounter(false);
    InstallCounter(false);
    RemoteSettings(false);
}

// The request counts as pending from here on, so each callback made must run once for the count to
// return to zero. The lambda shares the slot self_, which outlives this object and is null after
// its destruction. The work runs before RequestDone, so a listener sees its effects.
std::function<void(bool, std::string)> tHomeConnect::Guard(std::function<void(bool)> work) {
    ++pending_;
    return [self = self_, work = std::move(work)](bool ok, const std::string&) {
        if (!*self) return;
        tHomeConnect& connect = **self;
        --connect.pending_;
        work(ok);
        connect.RequestDone();
    };
}

void tHomeConnect::RequestDone() {
    if (onRequestDone) onRequestDone();
}

void tHomeConnect::UseCounter(bool wait) {
    if (!Running() || useBusy_ || !MinutePassed(LastUseAttempt, wait)) return;
    TDataVandrel& root = *Branches.root;
    const int minutes = minutesThisWeek ? minutesThisWeek() : 0;
    const Clock::Parts today = Clock::Decode(Now());
    const double date = Clock::Encode(today.year, today.month, today.day);
    const double monday = date - double(today.dayOfWeek - 1);
    // The week's Monday decides whether the count is due. On a Wednesday with day number 1002,
    // monday is 1000, and a LastUseCount of 1000 or later means done; from the next Monday, 1007,
    // it is due again. Running time equal to UseCounterMinutes is not yet enough.
    if (minutes <= root.UseCounterMinutes || monday <= root.LastUseCount || !root.CountersEnabled ||
        HeldOff(root, root.HoldOffCounters))
        return;
    useBusy_ = true;
    HttpGetAndDrop(root.UseCounterUrl + CounterPage("CNTUSE", Now()),
                   Guard([this](bool) { useBusy_ = false; }), counterLimits);
    // Noted once the request is started, whatever its answer; the install counter is marked only
    // on success.
    root.LastUseCount = date;
}

void tHomeConnect::InstallCounter(bool wait) {
    if (!Running() || installBusy_ || !MinutePassed(LastInstallAttempt, wait)) return;
    TDataVandrel& root = *Branches.root;
    if (root.InstallCounted || !root.CountersEnabled || HeldOff(root, root.HoldOffCounters)) return;
    installBusy_ = true;
    HttpGetAndDrop(root.InstallCounterUrl + CounterPage("CNTINST", Now()), Guard([this](bool ok) {
                       installBusy_ = false;
                       // Running is asked again because the root may be gone by the time the
                       // answer comes. After a failure InstallCounted stays false and a later
                       // attempt repeats the request.
                       if (ok && Running()) Branches.root->InstallCounted = true;
                   }),
                   counterLimits);
}

void tHomeConnect::RemoteSettings(bool wait) {
    if (!Running() || settingsBusy_ || !MinutePassed(LastSettingsAttempt, wait)) return;
    TDataVandrel& root = *Branches.root;
    const double now = Now();
    if (!root.CountersEnabled || root.CacheDir.empty() || HeldOff(root, root.HoldOffRemoteSettings))
        return;
    // All three waits, counted in minutes, must be over. With a start delay of 5 and a retry time
    // of 10, a step 8 minutes after start and 9 after the last try still waits, however old the
    // last success is.
    if (wait && (now - root.LastRemoteSettings <= root.RemoteSettingsInterval * Clock::OneMinute ||
                 now - ProgramStart <= root.RemoteSettingsStartDelay * Clock::OneMinute ||
                 now - root.LastRemoteSettingsTry <= root.RemoteSettingsRetry * Clock::OneMinute))
        return;
    root.LastRemoteSettingsTry = now;
    settingsBusy_ = true;
    DownloadSettings(1, RemoteSettingsFileName(VersionMajor, VersionMinor),
                     root.CacheDir + "RMS.VSF");
}

// A failure calls this method again with the next index, and settingsBusy_ stays set over the
// whole chain. If the second address is empty, a failure of the first moves on to 3, and a failure
// there gives 4, which ends the chain. The callback copies both names because it outlives the
// arguments.
void tHomeConnect::DownloadSettings(int index, const std::string& fileName,
                                    const std::string& target) {
    const TDataVandrel& root = *Branches.root;
    const std::string* urls[] = {&root.RemoteSettingsUrl1, &root.RemoteSettingsUrl2,
                                 &root.RemoteSettingsUrl3};
    // The first address is always tried; the others only when they are set.
    while (index > 1 && index <= 3 && urls[index - 1]->empty())
        ++index;
    if (index > 3) {
        settingsBusy_ = false;
        RequestDone();
        return;
    }
    HttpGetToFile(*urls[index - 1] + fileName, target,
                  Guard([this, index, fileName, target](bool ok) {
                      if (!Running()) {
                          settingsBusy_ = false;
                      } else if (ok) {
                          SettingsArrived(target);
                          settingsBusy_ = false;
                      } else {
                          DownloadSettings(index + 1, fileName, target);
                      }
                  }),
                  settingsLimits);
}

// The downloaded file is deleted whether or not it could be read. A damaged one leaves
// LastRemoteSettings alone, so the retry time governs the next download; one for another version
// is not applied but still starts a new interval.
void tHomeConnect::SettingsArrived(const std::string& target) {
    const std::unique_ptr<RemoteSettingsFile> settings = ReadRemoteSettingsFile(target);
    DeleteFile(target);
    if (!settings) return; // a damaged file changes nothing
    TDataVandrel& root = *Branches.root;
    if (settings->IsForThisVersion() && Branches.remoteSettings) {
        ApplyRemoteSettings(*settings, root, *Branches.remoteSettings);
        Branches.remoteSettings->Changed();
    }
    root.LastRemoteSettings = Now();
}
