// Control commands of the shares, the file library, the file types and Stealth mode.
#include "app/ControlCommands.h"
#include "core/Branches.h"
#include "gnutella/DataNetwork.h"
#include "sharing/SharingRows.h"

#include <QJsonArray>
#include <optional>

namespace {
QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// totalSize goes out as a double, which is exact up to 2^53 bytes. "pending" stands beside the
// items because it is one count for all the shares together.
QJsonObject Shares(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    for (const ShareRow& r : ShareRows())
        items.append(QJsonObject{{"id", r.id},
                                 {"path", Text(r.path)},
                                 {"shareSubdirs", r.shareSubdirs},
                                 {"defaultDownloadDir", r.defaultDownloadDir},
                                 {"fileCount", r.fileCount},
                                 {"totalSize", double(r.totalSize)}});
    return QJsonObject{{"items", items}, {"pending", double(PendingShareFiles())}};
}

// PATH [--no-subdirs] [--subdirs] [--default]; the flags may stand anywhere.
struct ShareArguments {
    QString path;
    // Unset when neither flag was given. AddShare then uses true, while ModifyShare passes the
    // unset value on, so that no flag stays different from --subdirs.
    std::optional<bool> subdirs;
    bool makeDefault = false;
    // Empty when every word was understood; the callers must test it before they use the other
    // fields.
    QString error;
};

// The loop runs to the end even after an error, so the last error is the one reported: "/a /b --x"
// gives "unknown option --x", not "one path only". Of --subdirs and --no-subdirs the later one
// counts. A missing path is no error here, because only AddShare needs one.
ShareArguments ParseShareArguments(const QStringList& args) {
    ShareArguments parsed;
    for (const QString& a : args) {
        if (a == "--no-subdirs")
            parsed.subdirs = false;
        else if (a == "--subdirs")
            parsed.subdirs = true;
        else if (a == "--default")
            parsed.makeDefault = true;
        else if (a.startsWith("--"))
            parsed.error = "unknown option " + a;
        else if (parsed.path.isEmpty())
            parsed.path = a;
        else
            parsed.error = "one path only";
    }
    return parsed;
}

// The number is read only when the error is empty.
QJsonObject ShareAnswer(const ShareCommandResult& result) {
    if (!result.error.empty()) return ErrorAnswer(Text(result.error));
    return AddedAnswer(result.number);
}

QJsonObject AddShare(const QStringList& args) {
    const ShareArguments a = ParseShareArguments(args);
    // With the path missing, a.error is empty and BadUsage carries no reason of its own.
    if (!a.error.isEmpty() || a.path.isEmpty()) throw BadUsage{a.error};
    return ShareAnswer(
        AddShareCommand(a.path.toStdString(), a.subdirs.value_or(true), a.makeDefault));
}

QJsonObject ModifyShare(const QStringList& args) {
    if (args.isEmpty()) throw BadUsage{};
    // The ID has to be the first word; only the flags and the path after it may change places.
    const int number = IdArgument(args[0]);
    const ShareArguments a = ParseShareArguments(args.mid(1));
    if (!a.error.isEmpty()) throw BadUsage{a.error};
    // The path may be empty here, which means that none was given.
    return ShareAnswer(ModifyShareCommand(number, a.path.toStdString(), a.subdirs, a.makeDefault));
}

QJsonObject RemoveShare(const QStringList& args) {
    if (args.size() != 1) throw BadUsage{};
    // RemoveShareCommand returns its reason as text, and empty text means success.
    const std::string error = RemoveShareCommand(IdArgument(args[0]));
    return error.empty() ? OkAnswer() : ErrorAnswer(Text(error));
}

QJsonObject Library(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    for (const LibraryRow& r : LibraryRows())
        items.append(QJsonObject{{"fileIndex", double(r.fileIndex)},
                                 {"fileName", Text(r.fileName)},
                                 {"fileSize", r.fileSize},
                                 {"path", Text(r.fullPath)},
                                 {"uploadedBytes", r.uploadedBytes},
                                 {"type", Text(r.type)},
                                 {"hash", Text(r.hash)}});
    return QJsonObject{{"items", items}};
}

QJsonObject FileTypes(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    for (const FileTypeRow& r : FileTypeRows()) {
        // extensions and shared are parallel lists matched by index. When shared is the shorter
        // one, the rest count as not shared: with three extensions and two flags the third is
        // false.
        QJsonArray extensions;
        for (size_t i = 0; i < r.extensions.size(); ++i)
            extensions.append(QJsonObject{{"extension", Text(r.extensions[i])},
                                          {"shared", i < r.shared.size() && r.shared[i]}});
        items.append(QJsonObject{{"displayIndex", r.displayIndex},
                                 {"description", Text(r.description)},
                                 {"minSize", r.minSize},
                                 {"maxSize", r.maxSize},
                                 {"sizeUnit", r.sizeUnit},
                                 {"sizeText", Text(r.sizeText)},
                                 {"extensions", extensions}});
    }
    return QJsonObject{{"items", items}};
}

QJsonObject Stealth(const QStringList& args) {
    // No word asks for the state, one word sets it. Only "on" and "off" in lower case are known,
    // so "ON" is bad usage.
    if (args.size() > 1 || (args.size() == 1 && args[0] != "on" && args[0] != "off"))
        throw BadUsage{};
    TDataNetwork* network = Branches.network;
    if (!network) return ErrorAnswer("no network branch");
    if (args.size() == 1) {
        // The new value is set before Changed() is called, so whatever that call reads is already
        // up to date. Changed() is called even when the mode was the same before.
        network->StealthMode = args[0] == "on";
        network->Changed();
    }
    // Read back from the network, so asking and switching give the same form of answer.
    return QJsonObject{{"stealthMode", network->StealthMode}};
}
} // namespace

void AddSharingCommands(ControlCommands& commands) {
    commands.Add({"shares", "", "the shared directories"}, Shares);
    // --subdirs is accepted here too, but not listed, since it is the default for a new share.
    commands.Add({"add-share", "PATH [--no-subdirs] [--default]",
                  "share an existing directory (absolute path); answers its id"},
                 AddShare);
    commands.Add(
        {"modify-share", "ID [PATH] [--subdirs|--no-subdirs] [--default]", "change a share"},
        ModifyShare);
    commands.Add({"remove-share", "ID", "stop sharing a directory"}, RemoveShare);
    commands.Add({"library", "", "the shared files"}, Library);
    commands.Add({"file-types", "", "the file types with their sizes and extensions"}, FileTypes);
    commands.Add({"stealth", "[on|off]", "show or switch Stealth mode"}, Stealth);
}
