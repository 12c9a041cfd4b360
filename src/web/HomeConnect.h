#pragma once
// Contact with the maker's web server from the process "HomeConnect": the weekly usage
// counter, the one-time install counter and the remote settings file. Every request is an
// asynchronous GET with bounded time and size; nothing is ever reported to the user.
// Nothing is requested while CountersEnabled (the user's switch) is off.
#include "platform/HttpGet.h"

#include <functional>
#include <memory>
#include <string>

class tHomeConnect {
public:
    tHomeConnect(); // becomes the program-wide HomeConnect
    ~tHomeConnect();
    tHomeConnect(const tHomeConnect&) = delete;
    tHomeConnect& operator=(const tHomeConnect&) = delete;

    // Each request waits at least a minute after its own last attempt.
    double LastUseAttempt;
    double LastInstallAttempt;
    double LastSettingsAttempt;
    double ProgramStart; // the remote settings wait RemoteSettingsStartDelay after it

    // One step of the process: one of the three requests, drawn at random.
    void HomeConnectStep();
    void RequestUseCounter();
    void RequestInstallCounter();
    void FetchRemoteSettings();
    // The three requests at once, without their waits (the minute after the last attempt,
    // the start delay, the interval and the retry time); their other conditions hold.
    void ConnectNow();

    // Minutes of running since this week's Monday 0:00 (the traffic statistics' count,
    // bound by the assembly); none without it.
    std::function<int()> minutesThisWeek;

    // Bounds of the requests against a server that stalls, babbles or never ends.
    HttpGetLimits counterLimits;
    HttpGetLimits settingsLimits;

    // Requests on their way.
    int Pending() const { return pending_; }
    // Runs whenever a request has ended, after its effects.
    std::function<void()> onRequestDone;

    static std::string CounterPage(const std::string& prefix, double date);

private:
    void UseCounter(bool wait);
    void InstallCounter(bool wait);
    void RemoteSettings(bool wait);
    // Tries the settings address `index` (1..3) and on failure the next non-empty one.
    void DownloadSettings(int index, const std::string& fileName, const std::string& target);
    void SettingsArrived(const std::string& target);
    void RequestDone();
    // A completion that arrives after this object is gone does nothing.
    std::function<void(bool, std::string)> Guard(std::function<void(bool)> work);

    int pending_ = 0;
    bool useBusy_ = false, installBusy_ = false, settingsBusy_ = false;
    std::shared_ptr<tHomeConnect*> self_;
};

// The program's one home connection; none before start-up creates it.
extern tHomeConnect* HomeConnect;
