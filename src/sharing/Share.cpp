/*
 * Keeps one directory of the share list: its path and two flags are saved and loaded in a fixed
 * order, and its file count and total size are only shown here, as a table row and as a detail
 * grid. Modify and Remove, whether they come from a button, a key or Open, are passed on to
 * DPTShare and do nothing while that pointer is null. Loading and destruction also reach outside
 * the object, to the root's download directory and to the library.
 */
#include "sharing/Share.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/UserIO.h"
#include "sharing/DPT_Share.h"
#include "sharing/PathText.h"
#include "sharing/SharedFileLst.h"
#include "web/DataVandrel.h"

namespace {
constexpr int HelpTopic = 540;
}

TShare::TShare() {
    Persistent = true;
    Tag = 8;
    ShowInTree = true;
    RowOfParentList = true;
    ShowParentIcon = true;
    ImageIndex = 4;
    DetailHeight = 90;
    DetailGridWidth = 2000;
    DetailColCount = 2;
    DetailRowCount = 5;
}

TShare::TShare(std::string path, bool shareSubdirs, bool defaultDownloadDir) : TShare() {
    Path = std::move(path);
    ShareSubdirs = shareSubdirs;
    DefaultDownloadDir = defaultDownloadDir;
}

TShare::~TShare() {
    // When the whole share list goes, the library goes with the tree as well.
    if (Parent && Parent->Destroying) return;
    // Library files keep a plain pointer to their share, which would dangle if the library were
    // not told here.
    if (Branches.library && !Branches.library->Destroying) Branches.library->ForgetShare(this);
}

void TShare::SaveToFile(TextFile& f) {
    WriteString(f, Path);
    WriteBoolean(f, ShareSubdirs);
    WriteBoolean(f, DefaultDownloadDir);
}

void TShare::LoadFromFile(TextFile& f) {
    Path = ReadString(f);
    ShareSubdirs = ReadBoolean(f);
    DefaultDownloadDir = ReadBoolean(f);
    // The default share decides the root's download directory on loading: a Path of "/data/in"
    // makes it "/data/in/".
    if (DefaultDownloadDir && Branches.root) Branches.root->DownloadDir = WithTrailingSlash(Path);
}

std::string TShare::GetDetailCell(int column, int row, int& style) const {
    style = column == 0 ? StyleBold : 0;
    switch (row) {
    case 0:
        return column == 0 ? "Share subdirs" : (ShareSubdirs ? "Yes" : "No");
    case 1:
        return column == 0 ? "Files" : FormatCount(FileCount);
    case 2:
        return column == 0 ? "Size" : FormatSize(double(TotalSize));
    // Row 3 has no case and stays blank, which sets this note apart from the figures above it.
    case 4:
        return column == 1 && DefaultDownloadDir ? "This is the default downloaddirectory" : "";
    default:
        return {};
    }
}

void TShare::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, HelpTopic);
    bar.AddLeft(
        "Modify", 1,
        [this] {
            if (DPTShare) DPTShare->ModifyShareDialog(*this);
        },
        1);
    bar.AddLeft(
        "Remove", 2,
        [this] {
            if (DPTShare) DPTShare->RemoveShareDialog(*this);
        },
        1);
}

bool TShare::IsButtonEnabled(int buttonId) const {
    // Button 2 is Remove: it is off while the list has one share and on from two.
    if (buttonId == 2) return Parent && Parent->ChildCount > 1;
    return true;
}

std::string TShare::GetCellText(int column) const {
    switch (column) {
    case 0:
        return Path;
    case 1:
        return ShareSubdirs ? "Yes" : "No";
    case 2:
        return FormatCount(FileCount);
    case 3:
        return FormatSize(double(TotalSize));
    default:
        return {};
    }
}

void TShare::Open() {
    if (DPTShare) DPTShare->ModifyShareDialog(*this);
}

void TShare::KeyPressed(char key) {
    if (!DPTShare) return;
    if (key == '\r')
        DPTShare->ModifyShareDialog(*this);
    else if (key == '.')
        DPTShare->RemoveShareDialog(*this);
}
