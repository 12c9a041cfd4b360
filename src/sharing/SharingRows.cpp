/*
 * Turns the tree branches of shares, library files and file types into plain rows, and carries out
 * commands that add, modify or remove a share. The list functions walk a branch's child chain in
 * order and copy its values, giving an empty list when the branch does not exist. A share's row
 * carries the number from ItemNumber, and ShareNumber turns that number back into the share for
 * the modify and remove commands. The commands check their input first and pass the change itself
 * to DPTShare.
 */
#include "sharing/SharingRows.h"

#include "core/Branches.h"
#include "core/ItemNumbers.h"
#include "sharing/DPT_FileType.h"
#include "sharing/DPT_Share.h"
#include "sharing/FileTypeLst.h"
#include "sharing/ShareLst.h"
#include "sharing/SharedFileLst.h"

#include <filesystem>

namespace {
// Null both when there is no share branch and when no share has the number, so callers need a
// single test for either case. The cast relies on the branch holding nothing but TShare children.
TShare* ShareNumber(int number) {
    return Branches.shares ? static_cast<TShare*>(ItemWithNumber(*Branches.shares, number))
                           : nullptr;
}

// As the window's folder tree offers them: existing directories, named from the root.
std::string CheckedPath(const std::string& path) {
    // The test for empty must come first, since path[0] is read next. A relative path such as
    // "music" is refused before the disk is asked, so the working directory plays no part.
    if (path.empty() || path[0] != '/' || !std::filesystem::is_directory(path))
        return "The path must be the absolute path of an existing directory";
    return {};
}
} // namespace

std::vector<ShareRow> ShareRows() {
    std::vector<ShareRow> rows;
    if (!Branches.shares) return rows;
    for (const TData* c = Branches.shares->FirstChild; c; c = c->Next) {
        const auto& share = *static_cast<const TShare*>(c);
        rows.push_back({ItemNumber(share), share.Path, share.ShareSubdirs, share.DefaultDownloadDir,
                        share.FileCount, share.TotalSize});
    }
    return rows;
}

size_t PendingShareFiles() {
    return Branches.shares ? Branches.shares->PendingFiles.size() : 0;
}

std::vector<LibraryRow> LibraryRows() {
    std::vector<LibraryRow> rows;
    if (!Branches.library) return rows;
    rows.reserve(size_t(Branches.library->ChildCount));
    for (const TData* c = Branches.library->FirstChild; c; c = c->Next) {
        const auto& file = *static_cast<const TSharedFile*>(c);
        // Without DPTFileType the type stays empty and the file is still listed.
        rows.push_back(
            {file.FileIndex, std::string(file.FileName()), file.FileSize, file.FullPath(),
             file.UploadedBytes,
             DPTFileType ? DPTFileType->ClassifyFile(std::string(file.Ext()), file.FileSize) : "",
             file.Hash()});
    }
    return rows;
}

std::vector<FileTypeRow> FileTypeRows() {
    std::vector<FileTypeRow> rows;
    if (!Branches.fileTypes) return rows;
    for (const TData* c = Branches.fileTypes->FirstChild; c; c = c->Next) {
        const auto& type = *static_cast<const TFileType*>(c);
        // The two empty lists at the end are filled from the type's own children below. Both get
        // one entry per child, so shared[i] belongs to extensions[i] and the two must grow
        // together.
        FileTypeRow row{type.DisplayIndex, type.Description, type.MinSize, type.MaxSize,
                        type.SizeUnit,     type.SizeText(),  {},           {}};
        for (const TData* e = type.FirstChild; e; e = e->Next) {
            row.extensions.push_back(static_cast<const TFileExt*>(e)->Extension);
            row.shared.push_back(static_cast<const TFileExt*>(e)->Shared);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

ShareCommandResult AddShareCommand(const std::string& path, bool shareSubdirs, bool makeDefault) {
    if (!DPTShare || !Branches.shares) return {"Sharing is not running", 0};
    if (std::string error = CheckedPath(path); !error.empty()) return {error, 0};
    TShare* added = nullptr;
    // Read before AddShare, which may change the count.
    const bool first = Branches.shares->ChildCount == 0;
    const SharingError error = DPTShare->AddShare(path, shareSubdirs, makeDefault || first, &added);
    if (!error.empty()) return {error.Text(), 0};
    // A success must have set the pointer, as it is dereferenced here without a test.
    return {"", ItemNumber(*added)};
}

// An empty path keeps the present one and skips CheckedPath. An unset shareSubdirs keeps the
// present value, while an explicit false turns it off: number 3 with "" and false leaves the path
// of share 3 and stops sharing its subdirectories.
ShareCommandResult ModifyShareCommand(int number, const std::string& path,
                                      std::optional<bool> shareSubdirs, bool makeDefault) {
    if (!DPTShare) return {"Sharing is not running", 0};
    TShare* share = ShareNumber(number);
    if (!share) return {"no share " + std::to_string(number), 0};
    if (!path.empty())
        if (std::string error = CheckedPath(path); !error.empty()) return {error, 0};
    const SharingError error =
        DPTShare->ModifyShare(*share, path.empty() ? share->Path : path,
                              shareSubdirs.value_or(share->ShareSubdirs), makeDefault);
    if (!error.empty()) return {error.Text(), 0};
    return {"", ItemNumber(*share)};
}

std::string RemoveShareCommand(int number) {
    if (!DPTShare) return "Sharing is not running";
    TShare* share = ShareNumber(number);
    if (!share) return "no share " + std::to_string(number);
    // A failed removal has two forms: with an error its text is returned, and without one the
    // refusal is taken to mean that this is the only share.
    SharingError error;
    if (DPTShare->RemoveShare(*share, false, &error)) return {};
    if (!error.empty()) return error.Text();
    return "The only share cannot be removed";
}
