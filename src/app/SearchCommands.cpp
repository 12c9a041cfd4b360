// Control commands of the searches, their results and the excluded files. Searches and
// the results of each search are named by stable numbers (core/ItemNumbers.h).
#include "app/ControlCommands.h"
#include "core/Branches.h"
#include "core/Format.h"
#include "core/ItemNumbers.h"
#include "search/DPT_Search.h"
#include "search/ExcludeFileLst.h"
#include "search/FrameEditSearch.h"
#include "search/Search.h"
#include "search/SearchLst.h"
#include "search/SearchResult.h"
#include "search/SearchResultNode.h"

#include <QJsonArray>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {
// ApplyOptions adds this to each complaint of ParseOptions. The list is kept by hand, so an option
// added to the parser must be added here as well.
const char* const EditUsage =
    "--contains TEXT (up to 3), --not TEXT (up to 4), --type N, --min N, --max N, "
    "--unit bytes|KB|MB, --show-have, --show-downloading, --show-recent, --hide-have, "
    "--hide-downloading, --hide-recent, --save-dir DIR";

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Empty for a word that is no whole number or doesn't fit an int. Negative numbers pass, so the
// caller has to check the range.
std::optional<int> Number(const QString& word) {
    bool ok = false;
    const int n = word.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Throws instead of returning null, so the callers can use the reference at once. A missing
// searches branch reads the same as an unknown number. The static_cast relies on the branch
// holding nothing but TSearch children.
TSearch& SearchNamed(const QString& word) {
    const int id = IdArgument(word);
    auto* search =
        Branches.searches ? static_cast<TSearch*>(ItemWithNumber(*Branches.searches, id)) : nullptr;
    if (!search) throw std::runtime_error("no search " + std::to_string(id));
    return *search;
}

TSearchResult& ResultNamed(TSearch& search, const QString& word) {
    const int id = IdArgument(word);
    // Unlike in SearchNamed the cast is checked: a child of the search that has this number but
    // isn't a TSearchResult counts as no result.
    auto* result = dynamic_cast<TSearchResult*>(ItemWithNumber(search, id));
    if (!result)
        throw std::runtime_error("no result " + std::to_string(id) + " in search " +
                                 std::to_string(ItemNumber(search)));
    return *result;
}

// The numbers are those ParseOptions stores for --unit: 1 is KB, 2 is MB. 0 and any other value
// read as bytes.
QString SizeClassText(uint8_t sizeClass) {
    return sizeClass == 1 ? "KB" : sizeClass == 2 ? "MB" : "bytes";
}

// What the words after the command name set in the form; unset parts keep the form's.
struct EditOptions {
    // At most three and four entries, which ParseOptions enforces and ApplyOptions relies on when
    // it resizes them. An empty list means the option wasn't given.
    std::vector<std::string> contains, excludes;
    std::optional<int> type, unit;
    // Optional, because empty text is a value of its own: --min "" clears the lower size, while
    // leaving --min out keeps what the form has.
    std::optional<std::string> min, max, saveDir;
    std::optional<bool> hideHave, hideDownloading, hideRecent;
};

// Empty when every word was understood.
QString ParseOptions(const QStringList& args, EditOptions& o) {
    // Switches are handled first and go on to the next word; whatever is left takes the following
    // word as its value. When an option that holds one value is repeated, the last one counts.
    for (int i = 0; i < args.size(); ++i) {
        const QString& option = args[i];
        if (option == "--show-have" || option == "--hide-have") {
            o.hideHave = option == "--hide-have";
            continue;
        }
        if (option == "--show-downloading" || option == "--hide-downloading") {
            o.hideDownloading = option == "--hide-downloading";
            continue;
        }
        if (option == "--show-recent" || option == "--hide-recent") {
            o.hideRecent = option == "--hide-recent";
            continue;
        }
        // This test comes before the option's name is looked at, so a misspelt last word and a
        // known option without its value both end here, which is why the message names both.
        if (i + 1 >= args.size()) return "unknown option or missing value: " + option;
        // The value is taken as it stands, even with leading dashes: "--contains --not" looks for
        // the text "--not". The index moves on so that the loop doesn't read the value as an
        // option.
        const QString& word = args[++i];
        const std::string value = word.toStdString();
        if (option == "--contains") {
            // Tested before the push, so three rows are accepted and the fourth is refused.
            if (o.contains.size() == 3) return "at most three --contains rows";
            o.contains.push_back(value);
        } else if (option == "--not") {
            if (o.excludes.size() == 4) return "at most four --not rows";
            o.excludes.push_back(value);
        } else if (option == "--type") {
            // Only the form of the number is checked here. Its range depends on the frame's list
            // of types, so ApplyOptions checks that.
            o.type = Number(word);
            if (!o.type) return "--type takes a file type number";
        } else if (option == "--unit") {
            const QString unit = word.toLower();
            if (unit == "bytes")
                o.unit = 0;
            else if (unit == "kb")
                o.unit = 1;
            else if (unit == "mb")
                o.unit = 2;
            else
                return "--unit is bytes, KB or MB";
        } else if (option == "--min") {
            o.min = value;
        } else if (option == "--max") {
            o.max = value;
        } else if (option == "--save-dir") {
            // As the window's folder tree: an existing directory, named from the root.
            if (value.empty() || value[0] != '/' || !std::filesystem::is_directory(value))
                return "--save-dir takes the absolute path of an existing directory";
            o.saveDir = value;
        } else {
            return "unknown option " + option;
        }
    }
    return {};
}

// As a user fills the form: the type first, since choosing it resets the sizes.
QString ApplyOptions(const QStringList& args, TFrameEditSearch& frame) {
    EditOptions o;
    // All the words are parsed before the frame is touched, so a mistake in the last word leaves
    // the form as it was.
    if (QString error = ParseOptions(args, o); !error.isEmpty())
        return error + "; options: " + EditUsage;
    if (o.type) {
        // The number is an index into the frame's list, so with five types 0 to 4 are valid.
        if (*o.type < 0 || *o.type >= int(frame.cbFileTypeItems.size()))
            return "no file type " + QString::number(*o.type);
        frame.cbFileType = *o.type;
        frame.cbFileTypeChange();
    }
    if (o.min) frame.EdSizeFrom = *o.min;
    if (o.max) frame.EdSizeUntil = *o.max;
    if (o.unit) frame.cbSizeClass = *o.unit;
    if (o.saveDir) frame.cbSaveDir = *o.saveDir;
    if (o.hideHave) frame.cbHideHave = *o.hideHave;
    if (o.hideDownloading) frame.cbHideDownloads = *o.hideDownloading;
    if (o.hideRecent) frame.cbHideRecent = *o.hideRecent;
    if (!o.contains.empty()) {
        // The resize fills up with empty text, so one --contains replaces all three rows: a search
        // for "a" and "b" changed with "--contains c" keeps only "c". Without any --contains the
        // old rows stay. It also makes the three reads below valid.
        o.contains.resize(3);
        frame.EdKeyWords1 = o.contains[0];
        frame.EdKeyWords2 = o.contains[1];
        frame.EdKeyWords3 = o.contains[2];
    }
    if (!o.excludes.empty()) {
        // The same rule for the four ignore rows: "--not x" alone empties the other three.
        o.excludes.resize(4);
        frame.EdIgnore1 = o.excludes[0];
        frame.EdIgnore2 = o.excludes[1];
        frame.EdIgnore3 = o.excludes[2];
        frame.EdIgnore4 = o.excludes[3];
    }
    return {};
}

// Takes the pointer as AddSearch returns it; null means that no search was made and becomes an
// error answer.
QJsonObject Added(const TSearch* search) {
    if (!search) return ErrorAnswer("the search could not be added");
    return AddedAnswer(ItemNumber(*search));
}

QJsonObject AddSearch(const QStringList& args) {
    if (!DPTSearch || !Branches.searches) return ErrorAnswer("searches are not running");
    // The limit is tested before the form is built, so at the maximum even wrong options get this
    // answer. The text spells out 16, so a change of MaxSearches needs a change here.
    if (Branches.searches->ChildCount >= TSearchLst::MaxSearches)
        return ErrorAnswer("there are 16 searches already, the maximum");
    TFrameEditSearch frame = TFrameEditSearch::ForNewSearch();
    // Words that can't be used throw BadUsage, while a form that is well written but refused by
    // Accept gets an error answer with the frame's own reason. Accept has to succeed before the
    // frame is handed on.
    if (const QString error = ApplyOptions(args, frame); !error.isEmpty()) throw BadUsage{error};
    if (!frame.Accept()) return ErrorAnswer(Text(frame.failure));
    return Added(DPTSearch->AddSearch(frame));
}

// Both commands start from a form made from the named search, so options left out keep that
// search's values. They part only after Accept: a copy goes through AddSearch and answers the new
// search's number, a change is written to the search itself and answers the number of that same
// search.
QJsonObject ModifyOrCopy(const QStringList& args, bool copy) {
    if (!DPTSearch) return ErrorAnswer("searches are not running");
    if (args.isEmpty()) throw BadUsage{};
    TSearch& search = SearchNamed(args[0]);
    TFrameEditSearch frame =
        TFrameEditSearch::ForSearch(search, copy ? "Copy a search" : "Modify a search");
    // mid(1) drops the ID, which ParseOptions would otherwise take for an option.
    if (const QString error = ApplyOptions(args.mid(1), frame); !error.isEmpty())
        throw BadUsage{error};
    if (!frame.Accept()) return ErrorAnswer(Text(frame.failure));
    if (copy) return Added(DPTSearch->AddSearch(frame));
    DPTSearch->ModifySearch(search, frame);
    return Added(&search);
}

// Exactly one ID is needed. An unknown one throws in SearchNamed, so nothing is stopped.
QJsonObject StopSearch(const QStringList& args) {
    if (args.size() != 1) throw BadUsage{};
    SearchNamed(args[0]).StopSearch();
    return OkAnswer();
}

QJsonObject Searches(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    // Without a searches branch the loop doesn't start and the list is empty, unlike add-search,
    // which answers an error then. "results" below is the plain count of children, while the
    // results command lists only those that are TSearchResult.
    for (const TData* c = Branches.searches ? Branches.searches->FirstChild : nullptr; c;
         c = c->Next) {
        const auto& s = *static_cast<const TSearch*>(c);
        items.append(QJsonObject{
            {"id", ItemNumber(s)},
            {"fileType", s.FileType},
            {"fileTypeText", Text(s.TypeName())},
            {"sizeFrom", s.SizeFrom},
            {"sizeUntil", s.SizeUntil},
            {"sizeClass", s.SizeClass},
            {"sizeClassText", SizeClassText(s.SizeClass)},
            {"keyWords1", Text(s.KeyWords1)},
            {"keyWords2", Text(s.KeyWords2)},
            {"keyWords3", Text(s.KeyWords3)},
            {"ignore1", Text(s.Ignore1)},
            {"ignore2", Text(s.Ignore2)},
            {"ignore3", Text(s.Ignore3)},
            {"ignore4", Text(s.Ignore4)},
            {"hideHave", s.HideHave},
            {"hideDownloading", s.HideDownloading},
            {"hideRecent", s.HideRecent},
            {"saveDir", Text(s.SaveDir)},
            {"results", s.ChildCount},
        });
    }
    return QJsonObject{{"items", items}};
}

QJsonObject Results(const QStringList& args) {
    if (args.size() != 1) throw BadUsage{};
    const TSearch& search = SearchNamed(args[0]);
    QJsonArray items;
    for (TData* c = search.FirstChild; c; c = c->Next) {
        auto* result = dynamic_cast<TSearchResult*>(c);
        // Children of another type are left out, so the list can be shorter than ChildCount.
        if (!result) continue;
        QJsonArray sources;
        for (const TData* n = result->FirstChild; n; n = n->Next) {
            // No check here: the children of a result are taken to be TSearchResult_Node. The
            // address is stored padded, and UnpadAddress gives the readable form.
            const auto& node = *static_cast<const TSearchResult_Node*>(n);
            sources.append(QJsonObject{
                {"address", Text(UnpadAddress(node.Address))},
                {"port", node.Port},
                {"fileIndex", node.FileIndex},
                {"nodeFileName", Text(node.NodeFileName)},
                {"announced", node.Announced},
                {"hash", Text(node.Hash)},
            });
        }
        // Asked once, so the number and the text in the answer come from the same status.
        const int status = result->GetFilterStatus();
        items.append(QJsonObject{
            {"id", ItemNumber(*result)},
            {"fileName", Text(result->FileName)},
            {"fileSize", result->FileSize},
            {"hash", Text(result->Hash)},
            {"filterStatus", status},
            {"filterStatusText", Text(FilterStatusText(uint8_t(status)))},
            {"sourceCount", sources.size()},
            {"sources", sources},
        });
    }
    return QJsonObject{{"items", items}};
}

QJsonObject Exclude(const QStringList& args) {
    if (args.size() != 2) throw BadUsage{};
    // The result's number is looked up inside the search named first, so both must exist; either
    // lookup throws before anything is excluded.
    ResultNamed(SearchNamed(args[0]), args[1]).ExcludeResult();
    return OkAnswer();
}

QJsonObject Excluded(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    // A missing branch gives an empty list, the same answer as when nothing is excluded.
    for (const TData* c = Branches.excludedFiles ? Branches.excludedFiles->FirstChild : nullptr; c;
         c = c->Next) {
        const auto& entry = *static_cast<const tExcludeFile*>(c);
        items.append(QJsonObject{
            {"fileName", Text(entry.FileName)},
            {"fileSize", entry.FileSize},
            {"excludedSince", IsoDateTime(entry.ExcludedSince)},
            {"hash", Text(entry.Hash)},
        });
    }
    return QJsonObject{{"items", items}};
}

QJsonObject ClearExcluded(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    // With no branch there is nothing to forget, and the command still answers OK.
    if (Branches.excludedFiles) Branches.excludedFiles->RemoveAll();
    return OkAnswer();
}
} // namespace

void AddSearchCommands(ControlCommands& commands) {
    // Only add-search carries this list in its summary; the other commands that take OPTIONS rely
    // on it. --contains is missing here because it stands in the arguments of add-search.
    const std::string filters = "; OPTIONS: --not TEXT, --type N, --min N, --max N, --unit U, "
                                "--show-/--hide-have|downloading|recent, --save-dir DIR";
    commands.Add({"add-search", "[--contains TEXT]... [OPTIONS]",
                  "add a standing search; answers its id" + filters},
                 AddSearch);
    // A handler receives only the words, so the lambdas supply the copy flag that tells the two
    // commands apart.
    commands.Add({"modify-search", "ID [OPTIONS]", "change a search"},
                 [](const QStringList& args) { return ModifyOrCopy(args, false); });
    commands.Add({"copy-search", "ID [OPTIONS]", "add a changed copy of a search"},
                 [](const QStringList& args) { return ModifyOrCopy(args, true); });
    commands.Add({"stop-search", "ID", "remove a search and its results"}, StopSearch);
    commands.Add({"searches", "", "the searches with their filters"}, Searches);
    commands.Add({"results", "ID", "the results of a search"}, Results);
    commands.Add({"exclude", "ID RESULT", "exclude a result from every search"}, Exclude);
    commands.Add({"excluded", "", "the excluded files"}, Excluded);
    commands.Add({"clear-excluded", "", "forget the excluded files"}, ClearExcluded);
}
