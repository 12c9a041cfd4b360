#include "sharing/LibraryHasher.h"

#include "core/Branches.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "platform/Clock.h"
#include "platform/DiskSync.h"
#include "platform/Files.h"
#include "sharing/DPT_Share.h"
#include "sharing/SharedFileLst.h"

#include <chrono>

tLibraryHasher LibraryHasher;

namespace {
bool Running() {
    return ApplicationState == ApplicationStates::Running;
}

struct DiskState {
    bool present = false;
    int64_t size = 0;
    double modified = 0;
};

DiskState StateOf(const std::string& path) {
    DiskState state;
    state.present = FileStatus(path, state.size, state.modified);
    return state;
}
} // namespace

bool tLibraryHasher::Run() {
    if (!Running() || !Branches.library) return false;
    if (read_.valid()) {
        if (read_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) TakeRead();
        return true;
    }
    // A share's walk that brings new files goes first: the library is complete sooner, and
    // the files are hashed all the same once it is.
    if (DPTShare && DPTShare->HandsOverNewFiles()) return false;
    if (!Current()) {
        if (!StartNext()) {
            if (HoldsBuffer() && Now() - lastRead_ >= KeepBufferSeconds * Clock::OneSecond)
                std::vector<char>().swap(buffer_);
            return false;
        }
        if (!Current()) return true;
    }
    StartRead();
    return true;
}

void tLibraryHasher::StartRead() {
    if (buffer_.empty()) buffer_.resize(std::size_t(BufferBytes));
    read_ = OnDiskThread([this, path = path_, offset = offset_, end = size_] {
        int64_t total = 0;
        while (total < BytesPerRead && offset + total < end) {
            const int64_t count = ReadFileAt(path, offset + total, buffer_.data(), buffer_.size());
            if (count < 0) return count;
            if (count == 0) break;
            sha_.Add(buffer_.data(), std::size_t(count));
            total += count;
        }
        return total;
    });
}

void tLibraryHasher::TakeRead() {
    const int64_t count = read_.get();
    lastRead_ = Now();
    TSharedFile* file = Current();
    if (!file) return; // left the library, or got a hash, meanwhile
    if (count < 0) {
        Branches.library->PassOverForHash(*file);
        fileId_ = NoFile;
        return;
    }
    offset_ += count;
    if (count == 0 || offset_ >= size_)
        Finish(*file);
    else
        StartRead();
}

void tLibraryHasher::WaitForRead() {
    if (read_.valid()) read_.wait();
}

size_t tLibraryHasher::WaitingCount() {
    return Branches.library ? Branches.library->WaitingForHashCount() : 0;
}

void tLibraryHasher::Reset() {
    if (read_.valid()) read_.get();
    sha_.Restart();
    fileId_ = NoFile;
    path_.clear();
    size_ = offset_ = 0;
    modified_ = 0;
    std::vector<char>().swap(buffer_);
    lastRead_ = 0;
}

// The file being read, while it is in the library and still without a hash.
TSharedFile* tLibraryHasher::Current() const {
    if (fileId_ == NoFile) return nullptr;
    TSharedFile* file = Branches.library->WaitingForHash(fileId_);
    return file && file->HasPath(path_) ? file : nullptr;
}

bool tLibraryHasher::StartNext() {
    fileId_ = NoFile;
    TSharedFile* file = Branches.library->NextWaitingForHash();
    if (!file) return false;
    if (!Begin(*file)) Branches.library->PassOverForHash(*file);
    return true;
}

// A file that is gone, or whose size is not the listed one, is left to the library's own
// check of the disk: its hash would not describe the file that peers see listed.
bool tLibraryHasher::Begin(TSharedFile& file) {
    const DiskState disk = StateOf(file.FullPath());
    if (!disk.present || disk.size != file.FileSize) return false;
    sha_.Restart();
    fileId_ = file.CreationId;
    path_ = file.FullPath();
    size_ = disk.size;
    modified_ = disk.modified;
    offset_ = 0;
    return true;
}

void tLibraryHasher::Finish(TSharedFile& file) {
    const DiskState disk = StateOf(path_);
    const bool unchanged =
        disk.present && disk.size == size_ && disk.modified == modified_ && offset_ == size_;
    if (!unchanged) {
        // Changed while it was read: start again on what the disk holds now.
        if (!Begin(file)) {
            Branches.library->PassOverForHash(file);
            fileId_ = NoFile;
        }
        return;
    }
    const auto digest = sha_.Finish();
    fileId_ = NoFile;
    file.FileDate = disk.modified;
    file.SetHash(Base32(digest.data(), digest.size()));
}
