/*
 * Keeps the library's records in step with files on disk. New paths enter through AddFile, which
 * either takes them into the library with an index and an owner share or parks them in the
 * library's Settling list while they are still being written. CheckRandomFile is the repeated
 * step: it admits parked files that have come to rest, then compares library files with the disk,
 * and a file found changing goes back to Settling with its index. CheckLibrary must run before the
 * start-up part of that step, because it marks the files that still need a look. The library and
 * the share driver are reached through globals that may be null.
 */
#include "sharing/DPT_SharedFile.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/ProgramClock.h"
#include "core/UserIO.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "sharing/DPT_Share.h"
#include "sharing/FrameMoveSharedFile.h"
#include "sharing/FrameOptionsFileLibrary.h"
#include "sharing/FrameRenameSharedFile.h"
#include "sharing/FrameSortSharedFiles.h"
#include "sharing/PathText.h"
#include "sharing/ShareLst.h"
#include "sharing/SharedFileLst.h"

#include <climits>
#include <cmath>
#include <filesystem>

tDPTSharedFile* DPTSharedFile = nullptr;

namespace {
// Whether a path in other letter case names the known file: it was renamed, or the file
// system ignores case. Where case counts, two such paths are two files.
bool SameFileInOtherCase(const std::string& known, const std::string& path) {
    // A known path that is gone, or that cannot be examined, counts as renamed. If both paths
    // exist, they must lead to the same file; an error in that comparison makes them two files.
    std::error_code error;
    if (!std::filesystem::exists(known, error)) return true;
    return std::filesystem::equivalent(known, path, error);
}

// An upper limit only: the time limit in CheckRandomFile can end a step sooner.
constexpr int FilesCheckedPerStep = 100;
constexpr std::size_t FilesAdmittedPerStep = 50;

// Sizes are signed 32-bit: files of 2 GB and more are not shared.
bool ShareableSize(int64_t size) {
    return size > 0 && size <= INT32_MAX;
}

// The distance is taken in both directions, so a file stamped an hour ahead is not held back until
// the clock catches up.
bool StillBeingWritten(double modified) {
    return std::fabs(Now() - modified) < SettleSeconds * Clock::OneSecond;
}

// Dates are doubles counted in days, so the tolerance is half a millisecond, about 5.8e-9 days.
bool SameTime(double a, double b) {
    return std::fabs(a - b) < 0.5 / Clock::MillisecondsPerDay;
}
} // namespace

tDPTSharedFile::tDPTSharedFile() {
    DPTSharedFile = this;
}

// The global is cleared only if it still points here; a driver created later keeps its place.
tDPTSharedFile::~tDPTSharedFile() {
    if (DPTSharedFile == this) DPTSharedFile = nullptr;
}

// Three cases: the exact path is known, it is known in other letter case, or it is new. A nonzero
// index marks a file that comes with its identity, so it skips both the disk check and the wait
// for rest.
uint32_t tDPTSharedFile::AddFile(const std::string& path, const std::string& hash, uint32_t index,
                                 RealPathCache* realPaths) {
    TSharedFileLst* library = Branches.library;
    if (!library) return 0;
    uint32_t result = 0;
    TSharedFile* known = library->FindByPath(path);
    if (known && known->HasPath(path)) {
        // Held under exactly this path: only what the disk says of it may change. A
        // download's file is complete when it comes.
        if (index == 0) CheckFile(*known);
    } else if (known && SameFileInOtherCase(known->FullPath(), path)) {
        // The same record is kept under the new path, so its index survives the rename and the
        // share's totals do not count it twice.
        known->SetFullPath(path);
        known->FileDate = FileDateTime(path);
        known->SetHash(hash);
        library->Reposition(known);
        result = known->FileIndex;
    } else if (index != 0 || !library->Settling.Holds(path)) {
        result = AddNewFile(path, hash, index, index == 0, realPaths);
    }
    if (Branches.shares) Branches.shares->Changed();
    return result;
}

// Size and rest are tested before an index is allocated, so a refused or parked file uses up no
// number. FindOwnerShare also counts the file in the share's totals, so it is called only once the
// file is about to be added.
uint32_t tDPTSharedFile::AddNewFile(const std::string& path, const std::string& hash,
                                    uint32_t index, bool waitUntilResting,
                                    RealPathCache* realPaths) {
    TSharedFileLst& library = *Branches.library;
    int64_t size = 0;
    double modified = 0;
    if (!FileStatus(path, size, modified) || !ShareableSize(size)) return 0;
    if (waitUntilResting && StillBeingWritten(modified)) {
        library.Settling.Hold({path, 0, {}, 0, Now()});
        return 0;
    }
    const uint32_t result = index != 0 ? index : AllocateIndex();
    if (TShare* owner = DPTShare ? DPTShare->FindOwnerShare(path, size, realPaths) : nullptr) {
        auto* file = new TSharedFile;
        file->SetAddedName(NamePart(path));
        file->SetFullPath(path);
        file->FileSize = int32_t(size);
        file->FileIndex = result;
        file->FileDate = modified;
        file->SetHash(hash);
        file->OwnerShare = owner;
        library.AddChild(file);
        library.Reposition(file);
    }
    return result;
}

// True can mean that the file has been deleted, so a caller must not touch it afterwards. A file
// that is gone, empty or too large loses its record.
bool tDPTSharedFile::CheckFile(TSharedFile& file) {
    TSharedFileLst* library = Branches.library;
    if (!library || file.Parent != library) return false;
    int64_t size = 0;
    double modified = 0;
    if (!FileStatus(file.FullPath(), size, modified) || !ShareableSize(size)) {
        delete &file;
        return true;
    }
    // A date of 0 means not yet known. Then an equal size is enough: a record of 5000 bytes
    // without a date takes over the date of a 5000-byte file and counts as changed.
    const bool dateKnown = file.FileDate != 0;
    if (size == file.FileSize && (!dateKnown || SameTime(modified, file.FileDate))) {
        if (dateKnown) return false;
        file.FileDate = modified;
        library->Reposition(&file);
        return true;
    }
    if (!StillBeingWritten(modified)) {
        library->UpdateFromDisk(file, int32_t(size), modified);
        return true;
    }
    // Offered again, under its index, once nothing has written it for a while.
    library->Settling.Hold({file.FullPath(), file.FileIndex, std::string(file.AddedName()),
                            file.UploadedBytes, Now()});
    delete &file;
    return true;
}

// Needs a library; CheckRandomFile tests for it first. An entry whose file can no longer be read
// is dropped, and one still being written goes back with a new waiting time.
bool tDPTSharedFile::AdmitRestingFiles() {
    TSharedFileLst& library = *Branches.library;
    if (library.Settling.Count() == 0) return false;
    bool looked = false;
    const double now = Now();
    for (SharedFileSettling::Entry& entry : library.Settling.TakeHeldBefore(
             now - SettleSeconds * Clock::OneSecond, FilesAdmittedPerStep)) {
        looked = true;
        int64_t size = 0;
        double modified = 0;
        if (!FileStatus(entry.path, size, modified)) continue;
        if (StillBeingWritten(modified)) {
            entry.heldSince = now;
            library.Settling.Hold(std::move(entry));
            continue;
        }
        if (library.FindByPath(entry.path) || AddNewFile(entry.path, "", entry.index, false) == 0)
            continue;
        // A nonzero result does not prove that the file was added, since no share may own it;
        // hence the second lookup. Entries with index 0 are new files and have no earlier name or
        // upload count to restore.
        TSharedFile* file = library.FindByPath(entry.path);
        if (!file || entry.index == 0) continue;
        file->SetAddedName(entry.addedName);
        file->UploadedBytes = entry.uploadedBytes;
    }
    if (looked && Branches.shares) Branches.shares->Changed();
    return looked;
}

TSharedFile* tDPTSharedFile::FindFileByIndex(uint32_t index) const {
    return Branches.library ? Branches.library->FindFileByIndex(index) : nullptr;
}

// NextIndex holds the last number given out: at 41, this stores and returns 42. 0 is left to mean
// no index.
uint32_t tDPTSharedFile::AllocateIndex() {
    if (!Branches.library) return 0;
    return uint32_t(++Branches.library->NextIndex);
}

// The next pointer is read before the delete, since the freed record can no longer be asked for
// it.
void tDPTSharedFile::RemoveFilesOfShare(const TShare& share) {
    if (!Branches.library) return;
    Branches.library->Settling.ForgetIdentities();
    for (TData* c = Branches.library->FirstChild; c;) {
        auto* file = static_cast<TSharedFile*>(c);
        c = c->Next;
        if (file->OwnerShare == &share) delete file;
    }
}

// While unchecked files remain, the result is true even if none of them changed, so the start-up
// check goes on. The random check begins only when that is finished.
bool tDPTSharedFile::CheckRandomFile() {
    TSharedFileLst* library = Branches.library;
    if (!library) return false;
    const bool admitted = AdmitRestingFiles();
    if (library->UncheckedCount() > 0) {
        // A step stays short also where every look waits for a cold disk. Its files come
        // mostly from one folder: one real path of it serves them all.
        RealPathCache paths;
        const int64_t start = Clock::SteadyMilliseconds();
        // The clock is read between files, so one slow look can overrun the two milliseconds, but
        // no further file is started after it.
        for (int i = 0; i < FilesCheckedPerStep && Clock::SteadyMilliseconds() - start < 2; ++i) {
            TSharedFile* file = library->TakeUnchecked();
            if (!file) break;
            // The start found the file's share by its path's text; its links are looked at here.
            if (DPTShare && DPTShare->LeadsOutOfShares(file->FullPath(), &paths))
                delete file;
            else
                CheckFile(*file);
        }
        return true;
    }
    TSharedFile* file = library->RandomFile();
    // CheckFile stands first so that the random look also happens in a step that admitted files.
    return (file && CheckFile(*file)) || admitted;
}

// Totals are reset first because each kept file is counted again below. The share driver must
// exist by now: without it no directory has a holder and every record is dropped.
void tDPTSharedFile::CheckLibrary() {
    TSharedFileLst* library = Branches.library;
    if (!library) return;
    if (DPTShare) DPTShare->ResetShareTotals();
    // The disk waits for the check after the start: here the text of the path decides, once
    // per folder (the files of a folder stand together in the list).
    std::string directory;
    TShare* holder = nullptr;
    // Forces a lookup for the first file, when no directory has been asked about yet. Three files
    // of one folder followed by one of another cost two lookups.
    bool known = false;
    for (TData* c = library->FirstChild; c;) {
        auto* file = static_cast<TSharedFile*>(c);
        c = c->Next;
        file->OwnerShare = nullptr;
        if (!known || file->Directory() != directory) {
            directory = file->Directory();
            holder = DPTShare ? DPTShare->HolderOf(directory) : nullptr;
            known = true;
        }
        if (holder) {
            file->OwnerShare = holder;
            DPTShare->CountFile(*holder, file->FileSize);
        } else {
            delete file;
        }
    }
    // Feeds CheckRandomFile, which works through these marks step by step.
    library->MarkAllUnchecked();
}

// The delayed call keeps a pointer to this driver, which must still exist at the next tick.
// Without Background the dialog opens at once.
void tDPTSharedFile::SortLibraryDialog() {
    if (Background)
        Background->CallOnNextTick([this] { ShowSortDialog(); });
    else
        ShowSortDialog();
}

void tDPTSharedFile::ShowSortDialog() {
    TSharedFileLst* library = Branches.library;
    if (!library || !UserIO) return;
    TFrameSortSharedFiles frame(library->SortMode);
    if (!UserIO->Dialog(frame)) return;
    library->SortMode = frame.SortMode();
    library->Sort();
    library->Changed();
}

// The frame works on copies of the settings, so a cancelled dialog leaves the library untouched.
void tDPTSharedFile::LibrarySettingsDialog() {
    TSharedFileLst* library = Branches.library;
    if (!library || !UserIO) return;
    TFrameOptionsFileLibrary frame;
    frame.cbVerifyDelete = library->ConfirmDelete;
    frame.cbRecycleBin = library->UseRecycleBin;
    if (!UserIO->Dialog(frame)) return;
    library->ConfirmDelete = frame.cbVerifyDelete;
    library->UseRecycleBin = frame.cbRecycleBin;
    library->Changed();
}

void tDPTSharedFile::PlayFile(const TSharedFile& file) {
    OpenWithShell(file.FullPath());
}

// If confirmation is required but there is no UserIO to ask, nothing is deleted.
void tDPTSharedFile::DeleteSharedFile(TSharedFile& file) {
    TSharedFileLst* library = Branches.library;
    if (!library || file.Parent != library) return;
    if (library->ConfirmDelete &&
        (!UserIO || !UserIO->Question(
                        "Confirm delete file",
                        "Do you want to delete this file\r" + std::string(file.FileName()),
                        file.Directory() + "\r" + std::string(file.FileName()) + "\r" +
                            (library->UseRecycleBin ? "The file will be deleted to your recycle bin"
                                                    : "The file will be permananently deleted"))))
        return;
    if (library->UseRecycleBin)
        MoveToTrash(file.FullPath());
    else
        DeleteFile(file.FullPath());
    // The record leaves the library at once, although its memory may be released later through
    // Background. The caller must not use the file after this call.
    library->RemoveChild(&file);
    if (Background)
        Background->DisposeLater(&file);
    else
        delete &file;
}

// The frame receives the record itself and the dialog's answer is not used, so any renaming is
// done inside the frame.
void tDPTSharedFile::RenameSharedFile(TSharedFile& file) {
    if (!UserIO) return;
    TFrameRenameSharedFile frame(file);
    UserIO->Dialog(frame);
}

void tDPTSharedFile::MoveSharedFile(TSharedFile& file) {
    if (!UserIO) return;
    TFrameMoveSharedFile frame(file);
    UserIO->Dialog(frame);
}
