#include "sharing/DPT_SharedFile.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/UserIO.h"
#include "platform/Files.h"
#include "platform/Random.h"
#include "sharing/DPT_Share.h"
#include "sharing/FrameMoveSharedFile.h"
#include "sharing/FrameOptionsFileLibrary.h"
#include "sharing/FrameRenameSharedFile.h"
#include "sharing/FrameSortSharedFiles.h"
#include "sharing/PathText.h"
#include "sharing/ShareLst.h"
#include "sharing/SharedFileLst.h"

#include <climits>
#include <filesystem>

tDPTSharedFile* DPTSharedFile = nullptr;

namespace {
// Whether a path in other letter case names the known file: it was renamed, or the file
// system ignores case. Where case counts, two such paths are two files.
bool SameFileInOtherCase(const std::string& known, const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(known, error)) return true;
    return std::filesystem::equivalent(known, path, error);
}
} // namespace

tDPTSharedFile::tDPTSharedFile() {
    DPTSharedFile = this;
}

tDPTSharedFile::~tDPTSharedFile() {
    if (DPTSharedFile == this) DPTSharedFile = nullptr;
}

uint32_t tDPTSharedFile::AddFile(const std::string& path, const std::string& hash, uint32_t index) {
    TSharedFileLst* library = Branches.library;
    if (!library) return 0;
    uint32_t result = 0;
    TSharedFile* known = library->FindByPath(path);
    // A file held under exactly this path changes nothing.
    const bool held = known && known->FullPath == path;
    if (!held && known && SameFileInOtherCase(known->FullPath, path)) {
        known->SetFullPath(path);
        known->FileDate = FileDateTime(path);
        known->SetHash(hash);
        library->Reposition(known);
        result = known->FileIndex;
    } else if (!held) {
        // Sizes are signed 32-bit: files of 2 GB and more are not shared.
        const int64_t size = FileSizeOf(path);
        if (size > 0 && size <= INT32_MAX) {
            result = index != 0 ? index : AllocateIndex();
            if (TShare* owner = DPTShare ? DPTShare->FindOwnerShare(path, size) : nullptr) {
                auto* file = new TSharedFile;
                file->AddedName = NamePart(path);
                file->SetFullPath(path);
                file->FileSize = int32_t(size);
                file->FileIndex = result;
                file->FileDate = FileDateTime(path);
                file->Hash = hash;
                file->OwnerShare = owner;
                library->AddChild(file);
                library->Reposition(file);
            }
        }
    }
    if (Branches.shares) Branches.shares->Changed();
    return result;
}

TSharedFile* tDPTSharedFile::FindFileByIndex(uint32_t index) const {
    return Branches.library ? Branches.library->FindFileByIndex(index) : nullptr;
}

uint32_t tDPTSharedFile::AllocateIndex() {
    if (!Branches.library) return 0;
    return uint32_t(++Branches.library->NextIndex);
}

void tDPTSharedFile::RemoveFilesOfShare(const TShare& share) {
    if (!Branches.library) return;
    for (TData* c = Branches.library->FirstChild; c;) {
        auto* file = static_cast<TSharedFile*>(c);
        c = c->Next;
        if (file->OwnerShare == &share) delete file;
    }
}

void tDPTSharedFile::CheckRandomFile() {
    TSharedFileLst* library = Branches.library;
    if (!library || library->ChildCount == 0) return;
    TData* c = library->FirstChild;
    for (uint32_t i = Random::Below(uint32_t(library->ChildCount)); c && i > 0; --i)
        c = c->Next;
    if (c && !FileExists(static_cast<TSharedFile*>(c)->FullPath)) delete c;
}

void tDPTSharedFile::CheckLibrary() {
    TSharedFileLst* library = Branches.library;
    if (!library) return;
    if (DPTShare) DPTShare->ResetShareTotals();
    for (TData* c = library->FirstChild; c;) {
        auto* file = static_cast<TSharedFile*>(c);
        c = c->Next;
        file->OwnerShare = nullptr;
        TShare* owner = FileExists(file->FullPath) && DPTShare
                            ? DPTShare->FindOwnerShare(file->FullPath, file->FileSize)
                            : nullptr;
        if (owner)
            file->OwnerShare = owner;
        else
            delete file;
    }
}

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
    OpenWithShell(file.FullPath);
}

void tDPTSharedFile::DeleteSharedFile(TSharedFile& file) {
    TSharedFileLst* library = Branches.library;
    if (!library || file.Parent != library) return;
    if (library->ConfirmDelete &&
        (!UserIO || !UserIO->Question(
                        "Confirm delete file", "Do you want to delete this file\r" + file.FileName,
                        file.Directory + "\r" + file.FileName + "\r" +
                            (library->UseRecycleBin ? "The file will be deleted to your recycle bin"
                                                    : "The file will be permananently deleted"))))
        return;
    if (library->UseRecycleBin)
        MoveToTrash(file.FullPath);
    else
        DeleteFile(file.FullPath);
    library->RemoveChild(&file);
    if (Background)
        Background->DisposeLater(&file);
    else
        delete &file;
}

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
