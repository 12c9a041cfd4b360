/*
 * Keeps one download's data, its sources and its place in the user interface. Offers from search
 * results arrive in AddSourceIfMatching, which refreshes a known source or adds a new child node
 * while bounding their number. State steers the rest: it decides which offers are taken, whether a
 * cancel has effect, what the cells show and whether loading builds the range list. Loading reads
 * the fields first, because the cache pieces are found through the loaded Id, and only then the
 * child nodes. The display methods derive their texts from these fields at each call.
 */
#include "downloads/Download.h"

#include "core/Branches.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "core/UserIO.h"
#include "downloads/CacheFiles.h"
#include "downloads/DownloadBlockLst.h"
#include "downloads/DownloadHooks.h"
#include "downloads/DownloadNode.h"
#include "downloads/DownloadText.h"
#include "gnutella/DPT_Node.h"
#include "gnutella/Harvest.h"
#include "gnutella/SpeedStatistics.h"
#include "platform/Log.h"
#include "web/DataVandrel.h"

#include <memory>

namespace {
constexpr uint8_t DownloadTag = 5;
constexpr int HelpTopic = 530;
constexpr int ButtonCancel = 1;
constexpr char DeleteKey = '.';
// Speeds up to this many bytes per second show as nothing.
constexpr double NoticeableSpeed = 0.05;

// Folds only A to Z; other bytes stay as they are, so names with accented capitals match only when
// those bytes are equal.
std::string LowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Without a root the current format is assumed, so the hash counts as present.
bool FormatHasHash() {
    return !Branches.root || Branches.root->DataFileVersion >= 5;
}

// The cast is unchecked: it relies on every child of a download being a TDownload_Node.
const TDownload_Node& NodeOf(const TData* child) {
    return *static_cast<const TDownload_Node*>(child);
}
} // namespace

TDownload::TDownload()
    : StartTime(Now()), LastSourceSearch(Now()), Speed(std::make_unique<tSpeedStatistics>()) {
    Persistent = true;
    Tag = DownloadTag;
    ImageIndex = 2;
    DetailHeight = 90;
    DetailGridWidth = 340;
    // The column count goes with the five widths in GetDetailColWidth and the cases in
    // GetDetailCell; change them together.
    DetailColCount = 5;
    DetailRowCount = 3;
    RebuildDetailPanel = false;
}

TDownload::~TDownload() {
    // The loop ends only because deleting a child unlinks it and moves FirstChild on. Destroying
    // is handed down before the delete so that the child's destructor can already see it.
    while (TData* child = FirstChild) {
        if (Destroying) child->Destroying = true;
        delete child;
    }
    if (ApplicationState == ApplicationStates::Running && DownloadHook.forgetDownload)
        DownloadHook.forgetDownload(CachePrefix());
}

void TDownload::SetFileName(const std::string& name) {
    FileName = name;
    ShortName = MakeShortName(name);
}

// An offer must have the exact size and meet an active download. Then either a non-empty Hash
// equals the offered one, or the names agree without regard to ASCII case.
void TDownload::AddSourceIfMatching(const HitOffer& offer) {
    if (FileSize != offer.size || State != DownloadActive) return;
    if ((Hash.empty() || Hash != offer.sha1) && LowerCase(FileName) != LowerCase(offer.name))
        return;
    // A download without a hash adopts the one of the first offer that matched by name; from then
    // on, offers under other names can match by hash.
    if (Hash.empty()) Hash = offer.sha1;

    int untested = 0, bad = 0;
    TDownload_Node* firstUntested = nullptr;
    TDownload_Node* firstBad = nullptr;
    bool known = false;
    for (TData* child = FirstChild; child; child = child->Next) {
        auto* node = static_cast<TDownload_Node*>(child);
        // The increment runs only for untested nodes, so this both counts them and remembers the
        // first in child order; the next line does the same for bad ones.
        if (node->Quality == QualityUntested && untested++ == 0) firstUntested = node;
        if (node->Quality == QualityBad && bad++ == 0) firstBad = node;
        // The address alone identifies a source. A repeated offer from it updates port, index,
        // name and hash instead of adding a second node.
        if (node->Address == offer.address) {
            node->Port = offer.port;
            node->FileIndex = int32_t(offer.index);
            node->NodeFileName = offer.name;
            node->AnnouncedHash = offer.sha1;
            known = true;
        }
    }
    if (known) return;

    DPTNode.ReportSourceSighting(offer.address, offer.port);
    // At most one node goes per offer. With 51 untested nodes the first is deleted, leaving 50
    // before the new one joins. Otherwise, above 100 children, the first bad node goes.
    if (untested > MaxUntestedNodes)
        delete firstUntested;
    else if (ChildCount > BadNodeRoomFrom && firstBad)
        delete firstBad;
    // Reached with a full list when neither rule above freed a place; the offer is then dropped.
    if (ChildCount >= MaxNodes) return;
    auto* node = new TDownload_Node;
    node->Address = offer.address;
    node->Port = offer.port;
    node->FileIndex = int32_t(offer.index);
    node->NodeFileName = offer.name;
    node->Announced = offer.announced;
    node->AnnouncedHash = offer.sha1;
    AddChild(node);
    LogInfo(LogArea::Downloads, "new source " + UnpadAddress(offer.address) + ":" +
                                    std::to_string(offer.port) + " for " + FileName);
}

// Acts on active and completed downloads. The early return also keeps a repeated cancel from
// adding the exclusion twice.
void TDownload::CancelDownload() {
    if (State == DownloadCancelling || State == DownloadFinishing) return;
    SetCancelling();
    if (DownloadHook.addExcluded) DownloadHook.addExcluded(FileName, FileSize, Hash);
}

void TDownload::SetCancelling() {
    State = DownloadCancelling;
    Changed();
}

// Untested sources count as usable; only those already found bad are left out.
int TDownload::UsableNodeCount() const {
    int count = 0;
    for (const TData* child = FirstChild; child; child = child->Next)
        if (NodeOf(child).Quality != QualityBad) ++count;
    return count;
}

int TDownload::BusyNodeCount() const {
    int count = 0;
    for (const TData* child = FirstChild; child; child = child->Next) {
        const uint8_t kind = NodeOf(child).ConnectionKind;
        if (kind == ConnectionBlock || kind == ConnectionProbe || kind == ConnectionVerification)
            ++count;
    }
    return count;
}

double TDownload::GetSpeed() const {
    return Speed ? Speed->RecentRate() : 0;
}

std::string TDownload::CachePrefix() const {
    return ZeroPad(Id, 6);
}

// The cache is read through CachePrefix on the first call only; later calls return the same list,
// so changes to the files must be entered in it by the callers.
TDownloadBlockLst& TDownload::GetBlocks() {
    if (!Blocks) Blocks = std::make_unique<TDownloadBlockLst>(this);
    return *Blocks;
}

int TDownload::Percentage() const {
    return DisplayedPercentage(Downloaded, FileSize);
}

// The order and types of these writes must mirror LoadFromFile, as the fields carry no names.
// Reserved is passed through unchanged to keep its place.
void TDownload::SaveToFile(TextFile& f) {
    WriteString(f, FileName);
    WriteInteger(f, FileSize);
    WriteInteger(f, LibraryIndex);
    WriteDateTime(f, StartTime);
    WriteInteger(f, Id);
    WriteCardinal(f, Reserved);
    // A download saved while it is being assembled comes back active: its pieces stay in
    // the cache until the assembled file is in place, so a restart assembles it again.
    WriteByte(f, State == DownloadFinishing ? uint8_t(DownloadActive) : State);
    WriteString(f, Directory);
    WriteString(f, Hash);
    TData::SaveToFile(f);
}

void TDownload::LoadFromFile(TextFile& f) {
    SetFileName(ReadString(f));
    FileSize = ReadInteger(f);
    LibraryIndex = ReadInteger(f);
    StartTime = ReadDateTime(f);
    Id = ReadInteger(f);
    Reserved = ReadCardinal(f);
    State = ReadByte(f);
    Directory = ReadString(f);
    // Older records have no hash field; reading one would swallow the data that follows and shift
    // everything after it.
    if (FormatHasHash()) Hash = ReadString(f);
    LastSourceSearch = Now();
    std::vector<CachedPiece> pieces = CachedPieces(CachePrefix());
    // Runs before the sum and the range list, so both work from the pieces as this call leaves
    // them.
    CutUnfinishedJoins(pieces);
    int64_t present = 0;
    for (const CachedPiece& piece : pieces)
        present += piece.size;
    Downloaded = int32_t(present);
    TData::LoadFromFile(f);
    // Handing over the pieces saves a second reading of the cache. In other states Blocks stays
    // null until GetBlocks is called.
    if (State == DownloadActive) Blocks = std::make_unique<TDownloadBlockLst>(this, pieces);
}

void TDownload::LoadChild(TextFile& f, uint8_t /*tag*/) {
    // The pointer owns the node until loading is done, so an exception while reading frees it;
    // after release the child list owns it.
    auto node = std::make_unique<TDownload_Node>();
    node->NodeFileName = FileName; // files before format 5 do not carry it
    node->LoadFromFile(f);
    AddChild(node.release());
}

// Modes above 100 mean ascending order by the key mode - 100. With scores 5 and 3, mode 1 gives
// order 1 and returns true, while mode 101 returns false. Key 2 compares Quality alone, where the
// lower value counts as the greater key. Full ties go to the base class with the unchanged mode.
bool TDownload::CompareChildren(int mode, const TData* x, const TData* y) const {
    const bool ascending = mode > 100;
    const int key = ascending ? mode - 100 : mode;
    if (key != 1 && key != 2) return TData::CompareChildren(mode, x, y);
    const TDownload_Node& a = NodeOf(x);
    const TDownload_Node& b = NodeOf(y);
    int order = 0; // > 0: a has the greater key
    if (key == 1) order = (a.AttemptScore > b.AttemptScore) - (a.AttemptScore < b.AttemptScore);
    if (order == 0) order = (b.Quality > a.Quality) - (b.Quality < a.Quality);
    if (order == 0) return TData::CompareChildren(mode, x, y);
    return ascending ? order < 0 : order > 0;
}

std::string TDownload::GetCaption() const {
    return FileName + " (" + std::to_string(Percentage()) + "%)";
}

std::string TDownload::GetTitle() const {
    return "Download - " + FileName;
}

int TDownload::GetDetailColWidth(int column) const {
    static constexpr int widths[] = {50, 70, 10, 65, 400};
    return column >= 0 && column < 5 ? widths[column] : 0;
}

std::string TDownload::GetDetailCell(int column, int row, int& style) const {
    style = column == 0 || column == 3 ? StyleBold : 0;
    // Column and row form one number: column 3, row 1 gives 31, "Directory". This needs rows below
    // 10. Column 2 has no case and stays empty as a gap.
    switch (column * 10 + row) {
    case 0:
        return "Size";
    case 1:
        return "Speed";
    case 2:
        return "Nodes";
    case 10:
        return FormatSize(FileSize);
    case 11:
        return SpeedText();
    case 12:
        return std::to_string(UsableNodeCount());
    case 30:
        return "Exact size";
    case 31:
        return "Directory";
    case 32:
        return "Start";
    case 40:
        return FormatCount(FileSize) + " bytes";
    case 41:
        return Directory;
    case 42:
        return DateTimeText(StartTime);
    default:
        return {};
    }
}

// Stores the control numbers in panel_, which UpdateDetailPanel needs, so this must have run
// first.
void TDownload::BuildDetailPanel(PanelBuilder& panel) {
    const int percentage = Percentage();
    panel_.gauge = panel.AddGauge(0, 10, 2, 55, 56, percentage);
    // The name stands on the panel's bottom line.
    panel_.name = panel.AddLabel(0, 0, DetailHeight - 16, FileName);
    panel_.percentage = panel.AddLabel(0, 70, 50, std::to_string(percentage) + "% complete");
}

void TDownload::UpdateDetailPanel(PanelBuilder& panel) {
    const int percentage = Percentage();
    panel.SetGauge(panel_.gauge, percentage);
    panel.SetText(panel_.name, FileName);
    panel.SetText(panel_.percentage, std::to_string(percentage) + "% complete");
}

void TDownload::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, HelpTopic);
    // The action captures this, so the button must not be used after the download is freed.
    bar.AddLeft(
        "Cancel", ButtonCancel, [this] { CancelDownload(); }, 1);
}

bool TDownload::IsButtonEnabled(int buttonId) const {
    // Of the four states, these are the two in which CancelDownload does something.
    if (buttonId == ButtonCancel) return State == DownloadActive || State == DownloadCompleted;
    return true;
}

// Outside the active state a status text replaces the speed; an active download at 0.05 bytes per
// second or less gives an empty text.
std::string TDownload::SpeedText() const {
    switch (State) {
    case DownloadCancelling:
        return "Cancelling";
    case DownloadFinishing:
        return "Writing file";
    case DownloadCompleted:
        return "Completed";
    default:
        break;
    }
    const double speed = GetSpeed();
    return speed <= NoticeableSpeed ? std::string() : FormatSpeed(speed);
}

std::string TDownload::GetCellText(int column) const {
    switch (column) {
    case 0:
        return FileName;
    case 1:
        return FormatSize(FileSize);
    case 2:
        if (State == DownloadFinishing) return "Finishing";
        if (State == DownloadCompleted) return "Completed";
        // A cancelling download still shows its percentage here; its status appears in the speed
        // column.
        return std::to_string(Percentage()) + " %";
    case 3:
        return SpeedText();
    case 4:
        return std::to_string(UsableNodeCount());
    case 5:
        return DateTimeText(StartTime);
    default:
        return {};
    }
}

void TDownload::KeyPressed(char key) {
    // Takes the same path as the button, so the state check in CancelDownload covers the key too.
    if (key == DeleteKey) CancelDownload();
}
