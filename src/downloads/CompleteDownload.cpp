#include "downloads/CompleteDownload.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Globals.h"
#include "core/PartialFileName.h"
#include "core/ProgramClock.h"
#include "core/UserIO.h"
#include "downloads/ContentVerdict.h"
#include "downloads/Download.h"
#include "downloads/DownloadBlockLst.h"
#include "downloads/DownloadHooks.h"
#include "downloads/DownloadLst.h"
#include "downloads/RecentDownloadLst.h"
#include "downloads/TargetName.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "sharing/DPT_SharedFile.h"
#include "sharing/SharedFile.h"
#include "sharing/SharedFileLst.h"
#include "web/DataVandrel.h"

#include <algorithm>
#include <chrono>

namespace {
constexpr uint32_t WeightPercent = 15;
// A call works when a draw of 0..4 gives this.
constexpr uint32_t CallOdds = 5;
constexpr uint32_t WorkingDraw = 2;
// Names taken between choosing the target and renaming onto it are passed over this often.
constexpr int RenameAttempts = 10;
// Between two, the copy notices that the action goes.
constexpr int64_t CopyBytesPerStep = 1024 * 1024;

void NoteSystemMessage(const std::string& title, const std::string& line2,
                       const std::string& line3) {
    LogInfo(LogArea::Downloads, title + ": " + line3 + " (" + line2 + ")");
    if (UserIO) UserIO->AddSystemMessage(title, line2, line3);
}
} // namespace

tCompleteDownload::tCompleteDownload(TDownload& download)
    : TPriorityProcess(SG_CompleteDownload, WeightPercent), Download(&download) {
    DiscardAtExit = false;
}

tCompleteDownload::~tCompleteDownload() {
    stopping_ = true;
    if (diskJob_.valid()) diskJob_.wait(); // its thread uses the target
    target_.Close();
    if (!TempPath.empty() && !renamed_) DeleteFile(TempPath);
}

bool tCompleteDownload::LiveDownload() const {
    if (!Branches.downloads) return false;
    for (const TData* child = Branches.downloads->FirstChild; child; child = child->Next)
        if (child == Download) return true;
    return false;
}

void tCompleteDownload::Run() {
    if (!LiveDownload()) {
        Finished = true;
        return;
    }
    if (Random::Below(CallOdds) != WorkingDraw) return;
    // No connection may be writing a piece of this download while it is copied; at exit the
    // connections are not waited for.
    if (ApplicationState != ApplicationStates::Closing && Download->BusyNodeCount() > 0) return;

    switch (Step) {
    case 1:
        CopyIndex = 0;
        copied_ = 0;
        Files.clear();
        ++Step;
        break;
    case 2:
        TargetDir = Download->Directory;
        if (TargetDir.empty() && Branches.root) TargetDir = Branches.root->DownloadDir;
        if (TargetDir.empty() || TargetDir.back() != '/') TargetDir += '/';
        if (!DirectoryExists(TargetDir)) CreateDirectories(TargetDir);
        ++Step;
        break;
    case 3:
        Files = CachedPieces(Download->CachePrefix());
        if (Files.size() > MaxCacheFiles) {
            GiveUp("More than " + std::to_string(MaxCacheFiles) +
                   " pieces: all are kept until they are joined");
            return;
        }
        ++Step;
        break;
    case 4:
        if (!PlanCopy()) {
            GiveUp("Pieces are missing and will be fetched again");
            return;
        }
        ++Step;
        break;
    case 5:
        PrepareTarget();
        // Choosing the name, creating the file and the copy wait for the disk.
        diskJob_ = OnDiskThread(
            [this, name = CleanFileName(Download->FileName), cache = CacheDirectory()] {
                return CreateTarget(name) && CopyPieces(cache);
            });
        ++Step;
        break;
    case 6:
        if (!DiskJobEnded()) return;
        if (!diskJob_.get()) {
            GiveUp(TargetPath.empty() || !target_.IsOpen() ? "Cannot write in " + TargetDir
                                                           : "Cannot write " + TempPath);
            return;
        }
        ++Step;
        break;
    case 7:
        if (!ContentMatches()) {
            RejectContent();
            return;
        }
        if (target_.Size() != Download->FileSize) {
            GiveUp("Cannot write " + TargetPath);
            return;
        }
        // Every later disk operation waits for the syncs and may wait for the file system's
        // journal besides.
        diskJob_ = OnDiskThread([this, name = CleanFileName(Download->FileName),
                                 cache = CacheDirectory()] { return FinishOnDisk(name, cache); });
        ++Step;
        break;
    case 8:
        if (!DiskJobEnded()) return;
        if (!diskJob_.get()) {
            GiveUp("Cannot write " + TargetPath);
            return;
        }
        ++Step;
        break;
    default:
        Complete();
        break;
    }
}

// Sorted by start (a confirmed piece before an unconfirmed one at the same start), the pieces
// must cover the whole file without a gap.
bool tCompleteDownload::PlanCopy() {
    std::stable_sort(Files.begin(), Files.end(), [](const CachedPiece& a, const CachedPiece& b) {
        if (a.start != b.start) return a.start < b.start;
        return a.confirmed && !b.confirmed;
    });
    plan_.clear();
    int64_t written = 0;
    const int64_t fileSize = Download->FileSize;
    for (const CachedPiece& piece : Files) {
        CopyPlan step;
        if (piece.start > written) return false;
        const int64_t end = std::min(int64_t(piece.start) + piece.size, fileSize);
        if (end > written) {
            step.skip = written - piece.start;
            step.count = end - written;
            written = end;
        }
        plan_.push_back(step);
    }
    return written == fileSize;
}

void tCompleteDownload::PrepareTarget() {
    TempPath = TargetDir + PartialFileName(Download->CachePrefix());
    checkedHash_ = CheckableHash(*Download);
    content_.Restart();
    target_.HashInto(checkedHash_.empty() ? nullptr : &content_);
}

bool tCompleteDownload::CreateTarget(const std::string& cleanName) {
    TargetPath = FreeTargetPath(TargetDir, cleanName);
    return !TargetPath.empty() && target_.Create(TempPath);
}

bool tCompleteDownload::ContentMatches() {
    // A file of the wrong size fails when it is closed.
    if (checkedHash_.empty() || target_.Size() != Download->FileSize) return true;
    const auto digest = content_.Finish();
    return Base32(digest.data(), digest.size()) == checkedHash_;
}

void tCompleteDownload::RejectContent() {
    const ContentVerdict verdict = JudgeContentMismatch(*Download);
    GiveUp("The content does not match its hash " + checkedHash_ + ": " +
           std::to_string(verdict.discarded) + " pieces are fetched again, " +
           std::to_string(verdict.suspects) + " sources are marked bad");
}

bool tCompleteDownload::CopyPieces(const std::string& cache) {
    while (size_t(CopyIndex) < Files.size())
        if (stopping_ || !CopyNextPiece(cache)) return false;
    return true;
}

bool tCompleteDownload::CopyNextPiece(const std::string& cache) {
    const CopyPlan& step = plan_[size_t(CopyIndex)];
    const std::string source = cache + Files[size_t(CopyIndex)].name;
    const int64_t count = std::min(step.count - copied_, CopyBytesPerStep);
    if (count > 0 && !target_.Append(source, step.skip + copied_, count)) return false;
    copied_ += count;
    if (copied_ >= step.count) {
        ++CopyIndex;
        copied_ = 0;
    }
    return true;
}

bool tCompleteDownload::WaitsForDisk() const {
    return diskJob_.valid() &&
           diskJob_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

bool tCompleteDownload::DiskJobEnded() {
    // At exit nothing else is left to do meanwhile.
    if (ApplicationState == ApplicationStates::Closing) diskJob_.wait();
    return !WaitsForDisk();
}

bool tCompleteDownload::FinishOnDisk(const std::string& cleanName, const std::string& cache) {
    if (!target_.SyncAndClose()) return false;
    for (int attempt = 0; attempt < RenameAttempts && !renamed_; ++attempt) {
        if (attempt > 0) TargetPath = FreeTargetPath(TargetDir, cleanName);
        if (TargetPath.empty()) return false;
        renamed_ = RenameNoReplace(TempPath, TargetPath);
        if (!renamed_ && !PathTaken(TargetPath)) return false;
    }
    if (!renamed_) return false;
    // The pieces go only once the finished file's name is on the disk.
    SyncDirectory(TargetDir);
    for (const CachedPiece& piece : Files)
        DeleteFile(cache + piece.name);
    return true;
}

void tCompleteDownload::Complete() {
    TDownload& download = *Download;
    NoteSystemMessage("Download complete", download.Directory, download.FileName);
    download.State = DownloadCompleted;
    // The library keeps the hash the content was checked against.
    const std::string hash = checkedHash_.empty() ? download.Hash : checkedHash_;
    uint32_t index = DPTSharedFile
                         ? DPTSharedFile->AddFile(TargetPath, hash, uint32_t(download.LibraryIndex))
                         : 0;
    // A rescan of the share may have taken the file in first: AddFile then answers 0.
    TSharedFile* held =
        index == 0 && Branches.library ? Branches.library->FindByPath(TargetPath) : nullptr;
    if (held && held->HasPath(TargetPath)) {
        index = held->FileIndex;
        if (!held->HasHash()) held->SetHash(hash);
    }
    if (Branches.recentDownloads)
        Branches.recentDownloads->AddRecentDownload(download.FileName, download.FileSize,
                                                    download.Hash, int32_t(index), Now());
    download.Changed();
    Finished = true;
    // Its pieces are gone: saved as active it would be fetched again after a crash.
    if (DownloadHook.saveData) DownloadHook.saveData();
}

void tCompleteDownload::GiveUp(const std::string& reason) {
    target_.Close();
    if (!TempPath.empty() && !renamed_) DeleteFile(TempPath);
    TempPath.clear();
    TDownload& download = *Download;
    download.State = DownloadActive;
    download.Blocks = std::make_unique<TDownloadBlockLst>(&download);
    download.Downloaded = int32_t(CachedBytes(download.CachePrefix()));
    download.Changed();
    NoteSystemMessage("Download not completed", reason, download.FileName);
    Finished = true;
}

tCompleteDownload* StartCompleteDownload(TDownload& download) {
    return new tCompleteDownload(download);
}
