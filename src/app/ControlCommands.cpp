/*
 * Keeps commands by name and turns the outcome of a handler into one JSON answer. Handlers return
 * an object or throw, and Run converts BadUsage and standard exceptions into error answers, so
 * handlers need no error format of their own.
 */
#include "app/ControlCommands.h"

#include "platform/Clock.h"

#include <QDateTime>

void ControlCommands::Add(CommandUsage usage, ControlHandler handler) {
    // Copied before usage is moved from, as the name is also the key. Adding a name again replaces
    // the earlier entry.
    std::string name = usage.name;
    commands_[name] = Entry{std::move(usage), std::move(handler)};
}

QJsonObject ControlCommands::Run(const QStringList& words) const {
    if (words.isEmpty()) return ErrorAnswer("empty command");
    const auto it = commands_.find(words.front().toStdString());
    if (it == commands_.end()) {
        QStringList names;
        for (const auto& [name, entry] : commands_)
            names << QString::fromStdString(name);
        return ErrorAnswer("unknown command " + words.front() +
                           "; the commands are: " + names.join(", "));
    }
    const CommandUsage& usage = it->second.usage;
    try {
        return it->second.handler(words.mid(1));
    } catch (const BadUsage& bad) {
        // Trimming drops the space left by empty arguments, so quit yields "usage: quit".
        const QString text =
            QString::fromStdString("usage: " + usage.name + " " + usage.arguments).trimmed();
        return ErrorAnswer(bad.detail.isEmpty() ? text : text + " (" + bad.detail + ")");
    } catch (const std::exception& e) {
        return ErrorAnswer(QString::fromStdString(e.what()));
    }
}

std::vector<CommandUsage> ControlCommands::Usages() const {
    std::vector<CommandUsage> usages;
    for (const auto& [name, entry] : commands_)
        usages.push_back(entry.usage);
    return usages;
}

QJsonObject ErrorAnswer(const QString& text) {
    return QJsonObject{{"error", text}};
}

QJsonObject OkAnswer() {
    return QJsonObject{{"ok", true}};
}

QJsonObject AddedAnswer(int id) {
    return QJsonObject{{"ok", true}, {"id", id}};
}

QString IsoDateTime(double dateTime) {
    if (dateTime == 0) return {};
    const Clock::Parts p = Clock::Decode(dateTime);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second))
        .toString(Qt::ISODate);
}

int IdArgument(const QString& word, int lowest) {
    bool ok = false;
    const int id = word.toInt(&ok);
    // toInt clears ok for text and for numbers beyond int. With lowest 1 the word "0" throws; with
    // lowest 0 it is accepted.
    if (!ok || id < lowest) throw BadUsage{};
    return id;
}
