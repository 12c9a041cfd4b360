#pragma once
// The share driver: walks the shared directories, hands their files to the library a few
// at a time, finds the share a file belongs to, keeps the default download directory, and
// runs the add, modify and remove operations.
#include "platform/DirectoryWatcher.h"
#include "platform/Files.h"

#include <cstdint>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class RealPathCache;
class TShare;

// A refusal of the Part's dialogs, as its error box shows it.
struct SharingError {
    std::string caption, title, explanation;

    bool empty() const { return caption.empty(); }
    // One line for logs and control answers: caption and title.
    std::string Text() const;
};

class tDPTShare {
public:
    // A share is walked in full again at most this often; changes in between come from
    // the directory watch.
    static constexpr double RescanSeconds = 300;

    // home: the program's directory, ending in '/'. Sets the program-wide DPTShare.
    explicit tDPTShare(std::string home);
    ~tDPTShare();
    tDPTShare(const tDPTShare&) = delete;
    tDPTShare& operator=(const tDPTShare&) = delete;

    // Start-up: drops missing shares and brings back the download directory; ends the
    // program when no download directory can be made. The walks follow after the start.
    void CheckShares();
    // Appends every file of the share to the pending files.
    void EnumerateShare(TShare& share);
    // The share the file lies in (the last in list order), counting the file in it; none
    // when the file is reached through a link that leads out of the shares.
    TShare* FindOwnerShare(const std::string& path, int64_t size, RealPathCache* paths = nullptr);
    // The last share in list order whose path, as text, holds the directory (with its
    // trailing '/'); the disk is not asked.
    TShare* HolderOf(std::string_view directory) const;
    // Counts a file of that size in the share and in the list's totals.
    void CountFile(TShare& owner, int64_t size);
    // True when a link on the way leads the path out of every share.
    bool LeadsOutOfShares(const std::string& path, RealPathCache* paths = nullptr) const;
    // True when the place that path leads to, after every link, lies in a share: in its
    // own directory, or below it when the share has its subdirectories.
    bool LiesInShares(const std::string& path, bool isDirectory) const;
    // Whether a library file may be read for a peer: a link may have been turned elsewhere
    // since the file entered the library.
    bool MayServe(const std::string& path) const;
    // MayServe as a check that any thread may run: the shares are taken as they stand now.
    std::function<bool(const std::string& path)> ServeCheck() const;
    void MakeDefaultDownloadDir(TShare& share);
    // One step of "ShareCheck": the files of a finished walk to the pending files, else
    // files to the library, else a walk of a directory that changed, else the rescan of a
    // random share that is due. Those two walks run on a thread of their own: listing a
    // directory may wait for the disk, which the window must not; no other starts meanwhile.
    void ProcessPendingFiles();
    void RescanRandomShare();
    // Waits for the walk in flight, if any, and hands its files over to the pending files.
    void FinishWalk();
    // A walk hands new files to the library: its last step added some and more wait.
    bool HandsOverNewFiles() const;
    // Directories that changed and wait for their walk.
    std::size_t ChangedDirectories() const { return changed_.size(); }
    void ResetShareTotals();

    // The work behind the dialogs, without asking; also for the control commands.
    SharingError AddShare(const std::string& path, bool shareSubdirs, bool makeDefault,
                          TShare** added = nullptr);
    SharingError ModifyShare(TShare& share, const std::string& path, bool shareSubdirs,
                             bool makeDefault);
    // ask: the user confirms first. False when the share stays (refused, the only share, or
    // answered "no").
    bool RemoveShare(TShare& share, bool ask, SharingError* error = nullptr);

    // User operations.
    void AddShareDialog();
    void ModifyShareDialog(TShare& share);
    void RemoveShareDialog(TShare& share);

private:
    TShare* FindDuplicate(const std::string& path, const TShare* except) const;
    void Walk(const std::string& directory, bool subdirectories);
    void StartWalk(const std::string& directory, bool subdirectories);
    // False while the walk in flight is still running.
    bool HandOverWalk(bool wait);
    void DropWalk();
    void WalkChangedDirectory();

    std::string home_;
    DirectoryWatcher watcher_;
    std::set<std::string> changed_;
    bool lastStepAddedFiles_ = false;
    // The real folders of the files that a walk hands over, resolved once for the whole
    // hand-over: a link turned since is caught where the file is served (MayServe).
    RealPathCache realPaths_;
    std::unordered_map<int64_t, double> lastWalk_; // by CreationId of the share
    struct WalkedFiles {
        std::vector<std::string> files, directories;
    };
    std::future<WalkedFiles> walk_;
};

// The program's share driver; none before start-up creates it.
extern tDPTShare* DPTShare;
