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

QJsonObject Shares(const QStringList& args) {
    if (!args.isEmpty()) return ErrorAnswer("shares takes no arguments");
    QJsonArray items;
    for (const ShareRow& r : ShareRows())
        items.append(QJsonObject{{"path", Text(r.path)},
                                 {"shareSubdirs", r.shareSubdirs},
                                 {"defaultDownloadDir", r.defaultDownloadDir},
                                 {"fileCount", r.fileCount},
                                 {"totalSize", double(r.totalSize)}});
    return QJsonObject{{"items", items}, {"pending", double(PendingShareFiles())}};
}

// PATH [--no-subdirs] [--subdirs] [--default]; the flags may stand anywhere.
struct ShareArguments {
    QString path;
    std::optional<bool> subdirs;
    bool makeDefault = false;
    QString error;
};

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

QJsonObject ShareAnswer(const ShareCommandResult& result) {
    if (!result.error.empty()) return ErrorAnswer(Text(result.error));
    QJsonObject answer = OkAnswer();
    answer["id"] = result.number;
    return answer;
}

QJsonObject AddShare(const QStringList& args) {
    const ShareArguments a = ParseShareArguments(args);
    if (!a.error.isEmpty() || a.path.isEmpty())
        return ErrorAnswer(a.error.isEmpty() ? "usage: add-share PATH [--no-subdirs] [--default]"
                                             : a.error);
    return ShareAnswer(
        AddShareCommand(a.path.toStdString(), a.subdirs.value_or(true), a.makeDefault));
}

QJsonObject ModifyShare(const QStringList& args) {
    bool ok = false;
    const int number = args.isEmpty() ? 0 : args[0].toInt(&ok);
    if (!ok)
        return ErrorAnswer("usage: modify-share N [PATH] [--subdirs|--no-subdirs] [--default]");
    const ShareArguments a = ParseShareArguments(args.mid(1));
    if (!a.error.isEmpty()) return ErrorAnswer(a.error);
    return ShareAnswer(ModifyShareCommand(number, a.path.toStdString(), a.subdirs, a.makeDefault));
}

QJsonObject RemoveShare(const QStringList& args) {
    bool ok = false;
    const int number = args.size() == 1 ? args[0].toInt(&ok) : 0;
    if (!ok) return ErrorAnswer("usage: remove-share N");
    const std::string error = RemoveShareCommand(number);
    return error.empty() ? OkAnswer() : ErrorAnswer(Text(error));
}

QJsonObject Library(const QStringList& args) {
    if (!args.isEmpty()) return ErrorAnswer("library takes no arguments");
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
    if (!args.isEmpty()) return ErrorAnswer("file-types takes no arguments");
    QJsonArray items;
    for (const FileTypeRow& r : FileTypeRows()) {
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
    if (args.size() > 1 || (args.size() == 1 && args[0] != "on" && args[0] != "off"))
        return ErrorAnswer("usage: stealth [on|off]");
    TDataNetwork* network = Branches.network;
    if (!network) return ErrorAnswer("no network branch");
    if (args.size() == 1) {
        network->StealthMode = args[0] == "on";
        network->Changed();
    }
    return QJsonObject{{"stealthMode", network->StealthMode}};
}
} // namespace

void AddSharingCommands(ControlCommands& commands) {
    commands.Add("shares", Shares);
    commands.Add("add-share", AddShare);
    commands.Add("modify-share", ModifyShare);
    commands.Add("remove-share", RemoveShare);
    commands.Add("library", Library);
    commands.Add("file-types", FileTypes);
    commands.Add("stealth", Stealth);
}
