/*
 * Keeps one found file with the nodes that offer it, and works out whether the user already has
 * it, is downloading it or downloaded it recently. AddSource gathers the nodes; GetFilterStatus
 * looks the file up and caches the answer, and IsAcceptedBy weighs that against the hide switches
 * of a search. The buttons and keys lead to StartDownload, which hands over to SearchHook, or to
 * ExcludeResult, which takes the result out of its search and disposes of it. After ExcludeResult
 * the object may be gone, so callers must not touch it again.
 */
#include "search/SearchResult.h"

#include "downloads/RecentDownloadLst.h"

#include "core/Branches.h"
#include "core/DPT_Background.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "core/TextCompare.h"
#include "core/UserIO.h"
#include "downloads/Download.h"
#include "downloads/DownloadLst.h"
#include "platform/Clock.h"
#include "search/ExcludeFileLst.h"
#include "search/LibraryMatch.h"
#include "search/Search.h"
#include "search/SearchHooks.h"
#include "search/SearchResultNode.h"
#include "sharing/SharedFile.h"
#include "sharing/SharedFileLst.h"
#include "web/DataVandrel.h"

#include <memory>

namespace {
constexpr uint8_t SearchTag = 4;
constexpr int ResultImage = 17;
constexpr int DownloadButton = 1;
constexpr int ExcludeButton = 2;
constexpr int HelpTopic = 520;
constexpr char DeleteKey = '.';
constexpr char EnterKey = '\r';

bool FileHasHashes() {
    // Data files below version 5 carry no hash field. Without a root the current format is
    // assumed.
    return !Branches.root || Branches.root->DataFileVersion >= 5;
}

// The file identity: the same size, and the same hash or else the same name in any case.
bool SameFile(const TSearchResult& r, int32_t size, const std::string& name,
              const std::string& hash) {
    // An empty hash matches nothing, so two files without hashes are compared by name. The name
    // also decides when the hashes differ: equal size and name are enough.
    return size == r.FileSize &&
           ((!r.Hash.empty() && hash == r.Hash) || SameTextNoCase(name, r.FileName));
}

// Padded addresses of one network share their first octets: compared from the end, two
// of them usually differ at the first byte looked at.
bool SameAddressText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return false;
    return true;
}

const TSharedFile* LibraryFile(const TSearchResult& r) {
    // One matcher serves all results and lives on between calls.
    static LibraryMatch library;
    if (!Branches.library) return nullptr;
    return library.Find(*Branches.library, r.FileSize, r.FileName, r.Hash);
}

const std::string* DownloadName(const TSearchResult& r) {
    if (!Branches.downloads) return nullptr;
    const std::string* name = nullptr;
    Branches.downloads->ForEachOfSize(r.FileSize, [&](const TDownload& download) {
        // The callback cannot end the walk, so the test on name keeps the first match. The pointer
        // leads into the download itself; copy the text before the downloads can change.
        if (!name && SameFile(r, download.FileSize, download.FileName, download.Hash))
            name = &download.FileName;
    });
    return name;
}
} // namespace

std::string FilterStatusText(uint8_t status) {
    switch (status) {
    case StatusRecentDownloaded:
        return "Recent downloaded";
    case StatusDownloading:
        return "Downloading";
    case StatusInLibrary:
        return "You have this";
    default:
        return {};
    }
}

void ShowRow(TData* node) {
    if (!PresentationActive()) return;
    // A null node leaves the selection alone but still refreshes the bottom panel.
    if (node) Presentation->GridSelectObject(node);
    Presentation->RefreshBottomPanel(node);
}

// The check time starts in the past, so the first query does a real lookup.
TSearchResult::TSearchResult() : StatusCheckTime(Now() - 1) {
    Persistent = true;
    Tag = SearchTag;
    ImageIndex = ResultImage;
    DetailHeight = 45;
    DetailGridWidth = 2000;
    DetailColCount = 5;
    DetailRowCount = 2;
}

TSearch* TSearchResult::Search() const {
    // Gives null both without a parent and when the parent is not a search, as can happen once the
    // result has left its search.
    return dynamic_cast<TSearch*>(Parent);
}

void TSearchResult::AddSource(bool announced, std::string_view address, std::string_view hash,
                              std::string_view nodeFileName, int32_t fileIndex, int32_t port) {
    TSearchResult_Node* node = nullptr;
    // An address has one node at most; a repeated announcement overwrites its data instead of
    // adding a row.
    for (TData* c = FirstChild; c; c = c->Next)
        if (SameAddressText(static_cast<TSearchResult_Node*>(c)->Address, address)) {
            node = static_cast<TSearchResult_Node*>(c);
            break;
        }
    if (!node) {
        // The limit stops new addresses only; nodes already known are still updated when the list
        // is full.
        if (ChildCount > MaxNodes) return;
        node = new TSearchResult_Node;
        AddChild(node);
    }
    node->Address = address;
    node->Port = port;
    node->FileIndex = fileIndex;
    node->Announced = announced;
    node->NodeFileName = nodeFileName;
    node->Hash = hash;
}

uint8_t TSearchResult::GetFilterStatus() {
    const double now = Now();
    // An answer younger than one minute is reused, so a change in the library or downloads can
    // take that long to show. StartDownload resets the time to avoid the wait.
    if (now - Clock::OneMinute < StatusCheckTime && FilterStatus != StatusNotComputed)
        return FilterStatus;
    // The first match wins: a file both in the library and recently downloaded counts as in the
    // library, so HideHave decides about it and HideRecent does not. A match also replaces
    // FileName with the local name, which the row then shows.
    if (const TSharedFile* file = LibraryFile(*this)) {
        FileName = std::string(file->FileName());
        FilterStatus = StatusInLibrary;
    } else if (const std::string* downloading = DownloadName(*this)) {
        FileName = *downloading;
        FilterStatus = StatusDownloading;
    } else if (const tRecentDownload* recent =
                   Branches.recentDownloads
                       ? Branches.recentDownloads->FindRecent(FileName, FileSize, Hash)
                       : nullptr) {
        FileName = recent->FileName;
        FilterStatus = StatusRecentDownloaded;
    } else {
        FilterStatus = StatusNone;
    }
    // Finding nothing is cached too, which spares unknown files the three lookups on each query.
    StatusCheckTime = now;
    return FilterStatus;
}

bool TSearchResult::IsAccepted() {
    const TSearch* search = Search();
    // Without a search there are no hide switches, so the result is accepted; the call still
    // brings the status up to date.
    if (!search) {
        GetFilterStatus();
        return true;
    }
    return IsAcceptedBy(*search);
}

bool TSearchResult::IsAcceptedBy(const TSearch& search) {
    // Each status answers to one switch alone, and a file with no status always passes.
    switch (GetFilterStatus()) {
    case StatusRecentDownloaded:
        return !search.HideRecent;
    case StatusDownloading:
        return !search.HideDownloading;
    case StatusInLibrary:
        return !search.HideHave;
    default:
        return true;
    }
}

void TSearchResult::StartDownload() {
    // Makes the cached status stale, so the next query looks again and can find the new download.
    StatusCheckTime = Now() - 1;
    // Calling an empty std::function throws, so the unbound hook is caught here and reported.
    if (!SearchHook.startDownload) {
        if (UserIO)
            UserIO->Error("Cannot download", "Downloads are not available",
                          "The download part of the program is not running.");
        return;
    }
    // On refusal the row stays selected and is not marked as changed; the hook has already told
    // the user.
    if (!SearchHook.startDownload(*this)) return;
    Changed();
    if (Next) ShowRow(Next);
}

void TSearchResult::ExcludeResult() {
    if (Branches.excludedFiles) Branches.excludedFiles->AddExcluded(FileName, FileSize, Hash);
    // Read before RemoveChild, which takes this result out of the list that Next belongs to.
    TData* next = Next;
    // Out of the search at once: no offer merges into it and no disposal adopts it there.
    if (Parent) Parent->RemoveChild(this);
    // The button callback that holds this pointer may still be running, so disposal is left to the
    // background when there is one. From here on only the local next is used, because this may
    // already be deleted.
    if (Background)
        Background->DisposeLater(this);
    else
        delete this;
    if (next) ShowRow(next);
}

void TSearchResult::SaveToFile(TextFile& f) {
    // The name, size and hash come before the base data, and LoadFromFile reads them in the same
    // order.
    WriteString(f, FileName);
    WriteInteger(f, FileSize);
    WriteString(f, Hash);
    TData::SaveToFile(f);
}

void TSearchResult::LoadFromFile(TextFile& f) {
    FileName = ReadString(f);
    FileSize = ReadInteger(f);
    // The hash must be skipped for old files, or the read would take the next field for it. Such
    // results have an empty hash and are matched by size and name.
    Hash = FileHasHashes() ? ReadString(f) : std::string();
    TData::LoadFromFile(f);
}

void TSearchResult::LoadChild(TextFile& f, uint8_t /*tag*/) {
    // The unique_ptr frees the node if loading throws; release hands it over to this result.
    auto node = std::make_unique<TSearchResult_Node>();
    // FileName is already set here, because LoadFromFile reads it before calling the base class.
    node->NodeFileName = FileName;
    node->LoadFromFile(f);
    AddChild(node.release());
}

int TSearchResult::GetDetailColWidth(int column) const {
    // Column 2 has no text in either row and only separates the two pairs of label and value.
    static constexpr int widths[] = {40, 50, 20, 70, 200};
    return column >= 0 && column < 5 ? widths[column] : 0;
}

std::string TSearchResult::GetDetailCell(int column, int row, int& style) const {
    // Set before any return, so empty cells get a style too; columns 0 and 3 hold the labels.
    style = column == 0 || column == 3 ? StyleBold : 0;
    if (row == 0) {
        switch (column) {
        case 0:
            return "Size";
        case 1:
            return FormatSize(FileSize);
        case 3:
            return "Exact size";
        case 4:
            return FormatCount(FileSize) + " bytes";
        default:
            return {};
        }
    }
    if (row == 1) {
        switch (column) {
        case 0:
            return "Nodes";
        case 1:
            return FormatCount(ChildCount);
        case 3:
            return "Filter status";
        case 4: {
            const std::string text = FilterStatusText(CurrentStatus());
            return text.empty() ? "--" : text;
        }
        default:
            return {};
        }
    }
    return {};
}

void TSearchResult::FillButtonBar(ButtonBar& bar) {
    AddHelpButton(bar, HelpTopic);
    bar.AddLeft(
        "Download", DownloadButton, [this] { StartDownload(); }, 1);
    bar.AddLeft(
        "Exclude this file", ExcludeButton, [this] { ExcludeResult(); }, 2);
}

bool TSearchResult::IsButtonEnabled(int buttonId) const {
    // Only a running download blocks the button; a file in the library or recently downloaded can
    // be fetched again.
    return buttonId != DownloadButton || CurrentStatus() != StatusDownloading;
}

std::string TSearchResult::GetCellText(int column) const {
    switch (column) {
    case 0:
        return FileName;
    case 1:
        return FormatSize(FileSize);
    case 2:
        return FormatCount(ChildCount);
    case 3:
        return FilterStatusText(CurrentStatus());
    default:
        return {};
    }
}

void TSearchResult::Open() {
    StartDownload();
}

void TSearchResult::KeyPressed(char key) {
    if (key == EnterKey) {
        // Asks for the status anew if it is over a minute old, then ignores Enter for a file
        // already downloading.
        if (GetFilterStatus() != StatusDownloading) StartDownload();
    } else if (key == DeleteKey) {
        ExcludeResult();
    }
}
