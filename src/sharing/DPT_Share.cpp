/*
 * Feeds the library from the shared directories and keeps it up to date. A walk lists a directory
 * on the disk thread, working on copied share data; HandOverWalk then moves its paths into
 * PendingFiles on the caller's side and sets the watch. ProcessPendingFiles is the repeated step:
 * it adds a few queued files, or, with the queue empty, starts a walk of a changed directory or of
 * a share that is due. There is one walk at a time, held in walk_. Changing or removing a share
 * first discards the running walk and the queue, since both may hold paths from the old settings.
 */
#include "sharing/DPT_Share.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/ProgramClock.h"
#include "core/SaveRequest.h"
#include "core/UserIO.h"
#include "platform/Clock.h"
#include "platform/DiskSync.h"
#include "platform/Files.h"
#include "platform/Random.h"
#include "sharing/DPT_SharedFile.h"
#include "sharing/DirectoryWalk.h"
#include "sharing/FrameEditShare.h"
#include "sharing/PathText.h"
#include "sharing/ShareLst.h"
#include "web/DataVandrel.h"

#include <algorithm>
#include <chrono>
#include <iterator>

tDPTShare* DPTShare = nullptr;

namespace {
constexpr int FilesPerStep = 5;

TShare& AsShare(TData* node) {
    return *static_cast<TShare*>(node);
}

// Where a share lies, as a walk on its thread sees the shares: taken in the main thread.
struct SharePlace {
    std::string path;
    bool subdirectories = false;
};

std::vector<SharePlace> SharePlaces() {
    std::vector<SharePlace> places;
    // Copies, not pointers: the main thread may change or destroy a share while the walk is still
    // using the list.
    for (TData* c = Branches.shares ? Branches.shares->FirstChild : nullptr; c; c = c->Next)
        places.push_back({AsShare(c).Path, AsShare(c).ShareSubdirs});
    return places;
}

// Compared with the trailing '/', so that /music does not hold /musicals.
bool Holds(bool subdirectories, const std::string& sharePath, const std::string& directory) {
    // The directory must arrive in lower case with its trailing '/'; only the share's path is
    // normalised here. A share /music holds /music/ itself, and /music/live/ only when it includes
    // subdirectories.
    const std::string base = AsciiLower(WithTrailingSlash(sharePath));
    return base == directory || (subdirectories && directory.starts_with(base));
}

// True when the place that path leads to, after every link, lies in one of the places;
// asks the disk, from any thread.
bool LiesIn(const std::vector<SharePlace>& places, const std::string& path, bool isDirectory) {
    const std::string real = RealPath(path);
    if (real.empty()) return false;
    const std::string directory =
        AsciiLower(isDirectory ? WithTrailingSlash(real) : DirectoryPart(real));
    return std::any_of(places.begin(), places.end(), [&directory](const SharePlace& place) {
        // The share's own path may run through a link as well, so both sides are compared in
        // resolved form. A share that cannot be resolved holds nothing.
        const std::string placePath = RealPath(place.path);
        return !placePath.empty() && Holds(place.subdirectories, placePath, directory);
    });
}

void SetDownloadDir(const std::string& path) {
    if (Branches.root) Branches.root->DownloadDir = WithTrailingSlash(path);
}

void ShowError(const SharingError& error) {
    if (UserIO && !error.empty()) UserIO->Error(error.caption, error.title, error.explanation);
}
} // namespace

std::string SharingError::Text() const {
    std::string line = caption + ": " + title;
    // The '\r' breaks the lines of a dialog; as a space it leaves the message on one line.
    for (char& c : line)
        if (c == '\r') c = ' ';
    return line;
}

tDPTShare::tDPTShare(std::string home) : home_(std::move(home)) {
    DPTShare = this;
    // The callback just notes the directory. The walk starts in a later ProcessPendingFiles step,
    // once the queue is empty.
    watcher_.onChanged = [this](const std::string& directory) { changed_.insert(directory); };
}

tDPTShare::~tDPTShare() {
    if (DPTShare == this) DPTShare = nullptr;
}

void tDPTShare::CheckShares() {
    TShareLst* list = Branches.shares;
    if (!list) return;
    // The shares are walked after the start: "ShareCheck" takes first those never walked.
    TData* node = list->FirstChild;
    while (node) {
        TShare& share = AsShare(node);
        if (DirectoryExists(share.Path)) {
            node = node->Next;
            continue;
        }
        if (!share.DefaultDownloadDir) {
            // Deleting the share leaves node dangling, so the scan starts again from the first
            // child. The default download share is not dropped but gets its directory created or
            // replaced below.
            delete &share;
            node = list->FirstChild;
            continue;
        }
        // The path came from the data file: no tree is made for it.
        CreateDirectoryInExisting(share.Path);
        // The node does not advance here; the next round finds the directory and moves on.
        if (DirectoryExists(share.Path)) continue;
        // No separator is added, so home_ must end in '/'.
        share.Path = home_ + "Download";
        SetDownloadDir(share.Path);
        // This path is the program's own choice, so missing parent directories may be created too.
        CreateDirectories(share.Path);
        if (!DirectoryExists(share.Path))
            FatalError("Cannot create download directory or " + share.Path + "\r" +
                           "Vandrel cannot start",
                       "the download directory " + share.Path + " cannot be created");
    }
}

// A walk the caller waits for: the same walk on its thread, handed over at once.
void tDPTShare::Walk(const std::string& directory, bool subdirectories) {
    StartWalk(directory, subdirectories);
    FinishWalk();
}

void tDPTShare::EnumerateShare(TShare& share) {
    Walk(share.Path, share.ShareSubdirs);
    // Counts as this share's turn: RescanRandomShare passes it over until RescanSeconds have gone
    // by.
    lastWalk_[share.CreationId] = Now();
}

namespace {
// Shares may lie inside one another; the last one in list order takes the directory, so a file
// counts for one share alone. With /music including subdirectories and then /music/live in the
// list, files in /music/live/ go to the second. The directory must be in lower case with its
// trailing '/'.
TShare* LastHolder(const std::string& directory) {
    TShare* holder = nullptr;
    for (TData* c = Branches.shares ? Branches.shares->FirstChild : nullptr; c; c = c->Next) {
        TShare& share = AsShare(c);
        if (!share.Path.empty() && Holds(share.ShareSubdirs, share.Path, directory))
            holder = &share;
    }
    return holder;
}
} // namespace

bool tDPTShare::LiesInShares(const std::string& path, bool isDirectory) const {
    return LiesIn(SharePlaces(), path, isDirectory);
}

bool tDPTShare::MayServe(const std::string& path) const {
    return ServeCheck()(path);
}

std::function<bool(const std::string& path)> tDPTShare::ServeCheck() const {
    // The function owns its copy of the share places, so it can run on the disk thread and does
    // not depend on this object. It judges by the shares as they were when it was made.
    return [places = SharePlaces()](const std::string& path) {
        // A path that resolves to itself passes without a look at the shares. One that runs
        // through a link must end in a share, and one that cannot be resolved is refused.
        return RealPath(path) == path || LiesIn(places, path, false);
    };
}

TShare* tDPTShare::FindOwnerShare(const std::string& path, int64_t size, RealPathCache* paths) {
    // The text of the path is compared first; the disk is asked about links only when a share
    // holds the directory.
    TShare* owner = HolderOf(DirectoryPart(path));
    if (owner && LeadsOutOfShares(path, paths)) owner = nullptr;
    // Finding the owner also counts the file, so a second call for the same file would count it
    // twice. HolderOf gives the share by text alone and counts nothing.
    if (owner) CountFile(*owner, size);
    return owner;
}

TShare* tDPTShare::HolderOf(std::string_view directory) const {
    return LastHolder(AsciiLower(directory));
}

void tDPTShare::CountFile(TShare& owner, int64_t size) {
    ++owner.FileCount;
    owner.TotalSize += size;
    if (TShareLst* list = Branches.shares) {
        ++list->FileCount;
        list->TotalSize += size;
    }
}

bool tDPTShare::LeadsOutOfShares(const std::string& path, RealPathCache* paths) const {
    // Most paths hold no link at all; the others must lead into a share. The text alone
    // decides for a path that leads nowhere.
    const std::string real = paths ? paths->Of(path) : RealPath(path);
    // A path that cannot be resolved does not count as leading out, whereas ServeCheck refuses it.
    return !real.empty() && real != path && !LiesInShares(path, false);
}

void tDPTShare::MakeDefaultDownloadDir(TShare& share) {
    if (!Branches.shares) return;
    for (TData* c = Branches.shares->FirstChild; c; c = c->Next) {
        TShare& each = AsShare(c);
        // The same pass clears the flag on the other shares, so that a single default remains. The
        // share must already be in the list, or none would keep the flag.
        each.DefaultDownloadDir = &each == &share;
        if (each.DefaultDownloadDir) SetDownloadDir(each.Path);
    }
    // Announced after the flags are settled, so that no row is refreshed while two shares are
    // marked as default.
    for (TData* c = Branches.shares->FirstChild; c; c = c->Next)
        c->Changed();
}

void tDPTShare::StartWalk(const std::string& directory, bool subdirectories) {
    // An earlier walk is waited for and handed over; assigning walk_ directly would lose its
    // files.
    FinishWalk();
    walk_ = OnDiskThread([directory, subdirectories, places = SharePlaces()] {
        WalkedFiles walked;
        CollectFiles(
            directory, subdirectories, walked.files,
            [&places](const std::string& path, bool isDirectory) {
                return LiesIn(places, path, isDirectory);
            },
            &walked.directories);
        return walked;
    });
}

// False means that a walk is still running and the caller did not want to wait. True means that
// none is outstanding, including when there was none to begin with.
bool tDPTShare::HandOverWalk(bool wait) {
    if (!walk_.valid()) return true;
    if (!wait && walk_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    // Taking the result leaves walk_ invalid, which marks the place as free for the next walk.
    WalkedFiles walked = walk_.get();
    TShareLst* list = Branches.shares;
    if (!list) return true;
    // Links may have changed since the last walk, so resolved paths are not carried over from it.
    realPaths_ = RealPathCache();
    list->PendingFiles.insert(list->PendingFiles.end(),
                              std::make_move_iterator(walked.files.begin()),
                              std::make_move_iterator(walked.files.end()));
    // The watch is set here rather than on the disk thread, so the watcher is not touched from
    // there.
    for (const std::string& directory : walked.directories)
        watcher_.Watch(directory);
    return true;
}

void tDPTShare::FinishWalk() {
    HandOverWalk(true);
}

// Its files would come from a share as it was before the user changed it.
void tDPTShare::DropWalk() {
    // Waits for the thread to finish, then throws the result away and leaves walk_ free.
    if (walk_.valid()) walk_.get();
}

void tDPTShare::ProcessPendingFiles() {
    TShareLst* list = Branches.shares;
    // While a walk is running the step does nothing and does not block.
    if (!list || !HandOverWalk(false)) return;
    if (list->PendingFiles.empty()) {
        // Reported changes go before the routine rescan. Either way this step merely starts a
        // walk; its files are added in later steps.
        if (changed_.empty())
            RescanRandomShare();
        else
            WalkChangedDirectory();
        return;
    }
    lastStepAddedFiles_ = false;
    // Five paths at most per step keep it short: a queue of 12 takes three steps, with 5, 5 and 2.
    // They are taken from the back, where removal moves no other element.
    for (int i = 0; i < FilesPerStep && !list->PendingFiles.empty(); ++i) {
        const std::string path = std::move(list->PendingFiles.back());
        list->PendingFiles.pop_back();
        if (DPTSharedFile && DPTSharedFile->AddFile(path, "", 0, &realPaths_) != 0)
            lastStepAddedFiles_ = true;
    }
    // A walk of a big share leaves room for all its paths behind: given back once handed over.
    if (list->PendingFiles.empty()) {
        // Swapping with an empty vector releases the memory, which clear() would keep.
        std::vector<std::string>().swap(list->PendingFiles);
        realPaths_ = RealPathCache();
    }
}

bool tDPTShare::HandsOverNewFiles() const {
    // False after a step in which AddFile returned 0 throughout, and after the step that emptied
    // the queue.
    return lastStepAddedFiles_ && Branches.shares && !Branches.shares->PendingFiles.empty();
}

// Walking a share again and again would keep an idle node busy: each share waits its
// turn, and the watch brings changes sooner.
void tDPTShare::RescanRandomShare() {
    TShareLst* list = Branches.shares;
    if (!list || list->ChildCount == 0) return;
    TShare* share = list->ShareAt(int(Random::Below(uint32_t(list->ChildCount))));
    if (!share) return;
    // A share without an entry has not been walked yet and is due at once. If the drawn share is
    // not due, this step starts nothing; another draw follows in a later step.
    const auto walked = lastWalk_.find(share->CreationId);
    if (walked == lastWalk_.end() || Now() >= walked->second + RescanSeconds * Clock::OneSecond) {
        StartWalk(share->Path, share->ShareSubdirs);
        lastWalk_[share->CreationId] = Now();
    }
}

// The directory is walked as the share that holds it is: with its subdirectories when the
// share has them, so that a new subdirectory comes in whole.
void tDPTShare::WalkChangedDirectory() {
    const std::string directory = *changed_.begin();
    // Taken out before the walk starts, so that a change reported during the walk is noted again.
    // A directory that no share holds any more is simply forgotten.
    changed_.erase(changed_.begin());
    if (const TShare* owner = LastHolder(AsciiLower(WithTrailingSlash(directory))))
        StartWalk(directory, owner->ShareSubdirs);
}

void tDPTShare::ResetShareTotals() {
    TShareLst* list = Branches.shares;
    if (!list) return;
    // Clears the same two levels that CountFile raises, the list and its shares, so that a recount
    // does not add to old sums.
    list->FileCount = 0;
    list->TotalSize = 0;
    for (TData* c = list->FirstChild; c; c = c->Next) {
        AsShare(c).FileCount = 0;
        AsShare(c).TotalSize = 0;
    }
}

// Finds the same path only, ignoring case; a directory inside another share is no duplicate. The
// path must come without its trailing '/', as shares store it. ModifyShare passes its own share as
// except, so that keeping the path is allowed.
TShare* tDPTShare::FindDuplicate(const std::string& path, const TShare* except) const {
    if (!Branches.shares) return nullptr;
    for (TData* c = Branches.shares->FirstChild; c; c = c->Next)
        if (c != except && EqualsIgnoreCase(AsShare(c).Path, path)) return &AsShare(c);
    return nullptr;
}

namespace {
SharingError AlreadyShared(const std::string& path) {
    return {"You already share this", "You already share\r" + path,
            "A directory can be shared or not shared but cannot\rbe shared twice."};
}
} // namespace

SharingError tDPTShare::AddShare(const std::string& path, bool shareSubdirs, bool makeDefault,
                                 TShare** added) {
    TShareLst* list = Branches.shares;
    // An empty error stands for success, but it is also returned when there is no list; added is
    // left untouched then.
    if (!list) return {};
    const std::string normal = WithoutTrailingSlash(path);
    if (FindDuplicate(normal, nullptr)) return AlreadyShared(normal);
    auto* share = new TShare(normal, shareSubdirs, makeDefault);
    // The share joins the list first: MakeDefaultDownloadDir looks for it there, and the walk
    // copies the share places from there.
    list->AddChild(share);
    if (makeDefault) MakeDefaultDownloadDir(*share);
    share->Changed();
    // Returns when the directory has been read; the files themselves still wait in PendingFiles.
    EnumerateShare(*share);
    if (added) *added = share;
    RequestDataSave();
    return {};
}

SharingError tDPTShare::ModifyShare(TShare& share, const std::string& path, bool shareSubdirs,
                                    bool makeDefault) {
    const std::string normal = WithoutTrailingSlash(path);
    if (FindDuplicate(normal, &share)) return AlreadyShared(normal);
    // The path is set before MakeDefaultDownloadDir, which copies it into the download directory.
    share.Path = normal;
    share.ShareSubdirs = shareSubdirs;
    // Passing false does not take the flag away; a share loses it when another becomes the
    // default.
    if (makeDefault) MakeDefaultDownloadDir(share);
    DropWalk();
    // The queue is not divided by share, so waiting paths of other shares go too; a later walk of
    // those shares brings them back.
    if (Branches.shares) Branches.shares->PendingFiles.clear();
    if (DPTSharedFile) DPTSharedFile->RemoveFilesOfShare(share);
    share.Changed();
    EnumerateShare(share);
    RequestDataSave();
    return {};
}

bool tDPTShare::RemoveShare(TShare& share, bool ask, SharingError* error) {
    TShareLst* list = Branches.shares;
    if (!list || share.Parent != list) return false;
    if (share.DefaultDownloadDir) {
        if (error)
            *error = {"Cannot remove default downloaddirectory",
                      "Share cannot be removed\r" + share.Path,
                      "Vandrel needs one share to be used as the default directory for\r"
                      "downloads. This share cannot be removed. In case you want to\rremove "
                      "this share, first modify anonther share, making it the\rdefault "
                      "directory for downloads."};
        return false;
    }
    // The last share stays, and error is left empty in this case.
    if (list->ChildCount <= 1) return false;
    // With ask set and no UserIO there is nobody to agree, and the share is kept.
    if (ask &&
        (!UserIO || !UserIO->Question("Remove share? " + share.Path, "Stop sharing\r" + share.Path,
                                      "This share will be removed. All files in the "
                                      "share will no\rlonger be shared with other "
                                      "nodes.\rThe files will dissapear from your file "
                                      "library.")))
        return false;
    DropWalk();
    list->PendingFiles.clear();
    if (DPTSharedFile) DPTSharedFile->RemoveFilesOfShare(share);
    // Out of the list at once: until it is destroyed no rescan may walk it again.
    list->RemoveChild(&share);
    RequestDataSave();
    if (Background)
        Background->DisposeLater(&share);
    else
        delete &share;
    return true;
}

void tDPTShare::AddShareDialog() {
    if (!UserIO || !Branches.shares) return;
    TFrameEditShare frame("Add a new share");
    frame.cbShareSubdirs = true;
    // The first share has to be the download directory, so the box is ticked and locked.
    frame.cbDefaultDownloadDir = Branches.shares->ChildCount == 0;
    frame.defaultDownloadDirEnabled = !frame.cbDefaultDownloadDir;
    frame.SetDrive(MountPointOf(home_));
    if (!UserIO->Dialog(frame) || frame.Label3.empty()) return;
    ShowError(AddShare(frame.Label3, frame.cbShareSubdirs, frame.cbDefaultDownloadDir));
}

void tDPTShare::ModifyShareDialog(TShare& share) {
    if (!UserIO) return;
    TFrameEditShare frame("Modify share " + share.Path);
    frame.cbShareSubdirs = share.ShareSubdirs;
    frame.cbDefaultDownloadDir = share.DefaultDownloadDir;
    // The default can be moved by choosing another share, not by unticking it here.
    frame.defaultDownloadDirEnabled = !share.DefaultDownloadDir;
    frame.SetDrive(MountPointOf(share.Path));
    frame.SelectFolder(share.Path);
    if (!UserIO->Dialog(frame) || frame.Label3.empty()) return;
    ShowError(ModifyShare(share, frame.Label3, frame.cbShareSubdirs, frame.cbDefaultDownloadDir));
}

void tDPTShare::RemoveShareDialog(TShare& share) {
    SharingError error;
    // A declined question leaves the error empty, and ShowError then shows nothing.
    if (!RemoveShare(share, true, &error)) ShowError(error);
}
