#pragma once
// The assembly of a finished download: its pieces are copied in offset order into a file in
// the target directory, the pieces deleted, and the file entered into the library and the
// recent downloads. One step per call, and only one call in five does any work; the copy, and
// then the syncs, the rename and the removal of the pieces, run on a thread while the steps
// wait, so that assembling a large file on a busy disk never holds up the program. A download
// that carries a SHA-1 is hashed as it is copied; a file that does not match never takes its
// name.
#include "core/SysPriorityProcess.h"
#include "downloads/CacheFiles.h"
#include "downloads/PieceIO.h"
#include "platform/DiskSync.h"
#include "sharing/ContentHash.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

class TDownload;

// More pieces than this are not assembled: the download goes back to fetching with every
// piece kept, so that the cache defragmentation can join them first.
constexpr size_t MaxCacheFiles = 1500;

class tCompleteDownload : public TPriorityProcess {
public:
    explicit tCompleteDownload(TDownload& download);
    // A file that was never completed is removed; the pieces stay.
    ~tCompleteDownload() override;

    TDownload* Download;
    int32_t Step = 1;               // 1..9
    std::string TargetDir;          // with trailing '/'
    std::string TargetPath;         // the finished file
    std::string TempPath;           // where the file grows until it is complete and synced
    std::vector<CachedPiece> Files; // the pieces, sorted by start from step 4
    int32_t CopyIndex = 0;

    void Run() override;
    // The copy, and the work on the disk after it, run on a thread: the steps wait for it.
    bool WaitsForDisk() const;

private:
    // What to copy of each piece: an overlap with what is written already is skipped.
    struct CopyPlan {
        int64_t skip = 0;
        int64_t count = 0;
    };

    bool LiveDownload() const;
    bool PlanCopy();
    // The partial file's name and the hash its content is checked against.
    void PrepareTarget();
    // On the thread: a free name for the finished file, and the partial file created.
    bool CreateTarget(const std::string& cleanName);
    // On the thread, after CreateTarget: every piece of the cache directory a megabyte at a
    // time, until the action is destroyed.
    bool CopyPieces(const std::string& cache);
    bool CopyNextPiece(const std::string& cache);
    // False when the download carries a hash and the copied content is another.
    bool ContentMatches();
    void RejectContent();
    // The job on the thread has ended (at exit: waited for).
    bool DiskJobEnded();
    // On the thread: syncs the file, gives it a free name of the target directory, syncs the
    // directory and removes the pieces. False when the file has no name of its own.
    bool FinishOnDisk(const std::string& cleanName, const std::string& cache);
    void Complete();
    // The file is not assembled: the download fetches again, every piece kept.
    void GiveUp(const std::string& reason);

    PieceWriter target_;
    int64_t copied_ = 0;        // of the piece at CopyIndex
    std::future<bool> diskJob_; // the copy, then the finish; each owns what it works on
    std::atomic<bool> stopping_{false};
    Sha1 content_;
    std::string checkedHash_; // what the content is checked against; empty: nothing
    std::vector<CopyPlan> plan_;
    bool renamed_ = false;
};

// Creates the assembly action of a download whose bytes are all present.
tCompleteDownload* StartCompleteDownload(TDownload& download);
