#include "core/DPT_DataStructuur.h"

#include "core/Branches.h"
#include "core/Globals.h"
#include "core/ItemNumbers.h"
#include "core/SaveRequest.h"
#include "core/UserIO.h"
#include "platform/DiskSync.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

const char* const tDPTDataStructuur::CorruptedMessage =
    "The datafile Vandrel.dat is corrupted.\rVandrel cannot start.\r\rA way of fixing the "
    "problem could be\rreinstalling Vandrel.";

void (*tDPTDataStructuur::OnSaveStep)(SaveStep) = nullptr;

namespace {
struct BusyFlag {
    bool& flag;
    explicit BusyFlag(bool& f) : flag(f) { flag = true; }
    ~BusyFlag() { flag = false; }
};

// Written and synced, or false with the reason.
bool WriteSynced(const std::string& path, const std::string& bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create it: " + std::string(std::strerror(errno));
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        done += std::size_t(n);
    }
    bool written = done == bytes.size() && ::fsync(fd) == 0;
    if (!written) error = std::strerror(errno);
    if (::close(fd) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    return written;
}
} // namespace

tDPTDataStructuur::tDPTDataStructuur(std::string home) : home_(std::move(home)) {
    Load();
    CompleteFixedBranches(root_);
}

tDPTDataStructuur::~tDPTDataStructuur() {
    Save();
    DiscardTree();
}

// The bytes were encoded in the main thread; creating the file, the renames and the
// syncs each may wait for the file system's journal, which the window must not.
void tDPTDataStructuur::WriteLater(std::string bytes, std::string numbers) {
    saved_ = OnDiskThread([this, bytes = std::move(bytes), numbers = std::move(numbers)] {
        std::string error;
        if (!WriteSynced(NewPath(), bytes, error)) {
            LogWarning(LogArea::DataFile, "cannot write " + NewPath() + ": " + error);
            return false;
        }
        Rotate();
        LogInfo(LogArea::DataFile, "data file saved: " + DataPath());
        WriteItemNumbers(NumbersPath(), numbers);
        return true;
    });
}

bool tDPTDataStructuur::Saving() const {
    return saved_.valid() && saved_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void tDPTDataStructuur::FinishSync() {
    if (saved_.valid()) saved_.wait();
}

void tDPTDataStructuur::DiscardTree() {
    delete root_;
    root_ = nullptr;
    Branches = FixedBranches{};
}

bool tDPTDataStructuur::LoadFrom(const std::string& path) {
    root_ = NewRootNode();
    TextFile f;
    try {
        f.OpenRead(path);
        root_->LoadFromFile(f);
        f.Close();
        return true;
    } catch (const std::exception&) {
        f.CloseQuietly();
        DiscardTree();
        return false;
    }
}

// A save syncs Vandrel.Nw before its renames, so one that is still there and not older
// than Vandrel.Dat is the last save, cut off before its renames were done.
bool tDPTDataStructuur::NewGenerationWaits() const {
    double written = 0;
    double current = 0;
    if (!FileModified(NewPath(), written)) return false;
    return !FileModified(DataPath(), current) || written >= current;
}

void tDPTDataStructuur::Load() {
    if (busy_) return;
    BusyFlag busy(busy_);
    DiscardTree();
    if (NewGenerationWaits() && LoadFrom(NewPath())) {
        Rotate();
        LoadItemNumbers(NumbersPath());
        return;
    }
    if (LoadFrom(DataPath()) || LoadFrom(BackupPath())) {
        LoadItemNumbers(NumbersPath());
        return;
    }
    FatalError(CorruptedMessage, "neither " + DataPath() + " nor " + BackupPath() + " can be read");
}

// Each rename replaces its target in one step, so at every moment either Vandrel.Nw is
// complete and waiting, or Vandrel.Dat holds the last save. Without a Vandrel.Dat, the
// backup is the first data file of the home, and it goes once the new file is in place.
void tDPTDataStructuur::Rotate() {
    const bool hadData = FileExists(DataPath());
    if (hadData) {
        std::rename(DataPath().c_str(), BackupPath().c_str());
        SyncDirectory(home_);
        if (OnSaveStep) OnSaveStep(SaveStep::DataKeptAsBackup);
    }
    if (std::rename(NewPath().c_str(), DataPath().c_str()) == 0 && !hadData)
        std::remove(BackupPath().c_str());
    SyncDirectory(home_);
    if (OnSaveStep) OnSaveStep(SaveStep::NewInPlace);
}

bool tDPTDataStructuur::Save() {
    FinishSync();
    return Write(SyncMode::Now);
}

bool tDPTDataStructuur::Write(SyncMode sync) {
    if (busy_ || !root_) return false;
    BusyFlag busy(busy_);
    TextFile f;
    try {
        if (sync == SyncMode::Later) {
            f.OpenWriteMemory();
            root_->SaveToFile(f);
            // The numbers file too is created and renamed on the save thread.
            WriteLater(f.TakeMemory(), ItemNumbersText());
            return true;
        }
        f.OpenWrite(NewPath());
        root_->SaveToFile(f);
        // Synced now, the renames below never expose a partial file, even to a power cut.
        f.Close();
        if (OnSaveStep) OnSaveStep(SaveStep::NewWritten);
        Rotate();
        LogInfo(LogArea::DataFile, "data file saved: " + DataPath());
    } catch (const std::exception& e) {
        f.CloseQuietly();
        LogWarning(LogArea::DataFile, "cannot write " + NewPath() + ": " + e.what());
        return false;
    }
    SaveItemNumbers(NumbersPath());
    return true;
}

void tDPTDataStructuur::AutoSave() {
    if (ApplicationState != ApplicationStates::Running) return;
    // One save at a time: while the last one is still on its way to the disk, this one
    // follows a moment later (a burst of requests is then one save).
    if (Saving())
        RequestDataSave();
    else
        // The first save of a home removes its first data file: it waits for the disk.
        Write(FileExists(DataPath()) ? SyncMode::Later : SyncMode::Now);
}
