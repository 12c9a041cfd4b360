/*
 * Starts download connections and frees those that are closed, silent or unwanted. The work goes
 * through one global list, created by StartDownloadConnections and torn down by
 * StopDownloadConnections; between the two, one method adds to it and another thins it out. The
 * loops rely on a deleted connection leaving Items by itself, since nothing here erases an entry.
 * Freeing one may also take others along, so the size of the list is read anew in each round.
 */
#include "downloads/PresentDownloadConnections.h"

#include "core/Branches.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "downloads/ConnectionDownload.h"
#include "downloads/DPT_Download.h"
#include "downloads/Download.h"
#include "downloads/DownloadLst.h"
#include "downloads/DownloadNode.h"
#include "platform/Clock.h"
#include "platform/Random.h"

#include <algorithm>
#include <utility>

tPresentDownloadConnections* PresentDownloadConnections = nullptr;

namespace {
// With more connections than this the tighter idle limits apply.
constexpr size_t Crowded = 50;
constexpr double SilentLimit = 30 * Clock::OneSecond;
constexpr double CrowdedIdleLimit = 50 * Clock::OneSecond;
constexpr double IdleLimit = 90 * Clock::OneSecond;
constexpr double ProbeIdleLimit = 20 * Clock::OneSecond;

TDownload* DownloadOf(const tConnectionDownload& connection) {
    return connection.Source ? dynamic_cast<TDownload*>(connection.Source->Parent) : nullptr;
}

// The limit depends on the crowd: among 51 connections an unanswered one goes after 30 seconds of
// silence and an answered one after 50, while with 50 or fewer both have 90. Probes get 20 at
// either size.
bool ShouldFree(const tConnectionDownload& c, size_t count, double now) {
    const double idle = now - c.LastActivity;
    if (c.ConnState == ConnClosed || ApplicationState != ApplicationStates::Running) return true;
    if (count > Crowded && !c.GotResponse && idle > SilentLimit) return true;
    if (count > Crowded && c.GotResponse && idle > CrowdedIdleLimit) return true;
    if (count <= Crowded && idle > IdleLimit) return true;
    if (c.Source && c.Source->ConnectionKind == ConnectionProbe && idle > ProbeIdleLimit)
        return true;
    const TDownload* download = DownloadOf(c);
    return download && download->State != DownloadActive;
}
} // namespace

tPresentDownloadConnections::~tPresentDownloadConnections() {
    CloseAll();
}

bool tPresentDownloadConnections::IsDownloadingFrom(std::string_view address) const {
    return std::any_of(Items.begin(), Items.end(),
                       [&](const tConnectionDownload* c) { return c->Address == address; });
}

void tPresentDownloadConnections::StartNewConnections() {
    // While closing, the list is left alone here; other states than running empty it at once.
    if (ApplicationState == ApplicationStates::Closing) return;
    if (ApplicationState != ApplicationStates::Running) {
        CloseAll();
        return;
    }
    if (Items.size() > StartLimit || !Branches.downloads || !DPTDownload) return;
    const int32_t count = Branches.downloads->ChildCount;
    if (count == 0) return;
    if (TDownload* download = Branches.downloads->DownloadAt(Random::Below(uint32_t(count))))
        DPTDownload->StartConnections(*download);
}

void tPresentDownloadConnections::ClearIdleConnections() {
    if (ApplicationState == ApplicationStates::Closing) return;
    const double now = Now();
    // From the back, so that the gap a deletion leaves shifts just the entries already looked at.
    for (size_t i = Items.size(); i-- > 0;) {
        if (i >= Items.size()) continue; // a report freed others meanwhile
        tConnectionDownload* connection = Items[i];
        // The current size counts: once 51 connections shrink to 50, the remaining ones get the
        // longer limit.
        if (!ShouldFree(*connection, Items.size(), now)) continue;
        if (!connection->Settled()) {
            // Freed at a later run, once the disk has taken what it received.
            connection->Settle();
            if (!connection->Settled()) continue;
        }
        if (connection->GotResponse)
            if (TDownload* download = DownloadOf(*connection)) download->Changed();
        // Noted before the deletion, and a result that is already known is kept.
        if (connection->ResultCode == ResultNone) connection->ResultCode = ResultIdle;
        delete connection;
    }
    Pace.Prune(now);
}

void tPresentDownloadConnections::CloseAll(const std::function<void()>& between) {
    while (!Items.empty()) {
        delete Items.back();
        if (between) between();
    }
}

void StartDownloadConnections() {
    if (!PresentDownloadConnections) PresentDownloadConnections = new tPresentDownloadConnections;
}

void StopDownloadConnections(const std::function<void()>& between) {
    if (!PresentDownloadConnections) return;
    PresentDownloadConnections->CloseAll(between);
    // The global is null before the destructor runs. The list has to be emptied above, because the
    // destructor's own CloseAll would not call between.
    delete std::exchange(PresentDownloadConnections, nullptr);
}
