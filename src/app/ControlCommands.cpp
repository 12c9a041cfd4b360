#include "app/ControlCommands.h"

#include "platform/Clock.h"

#include <QDateTime>

void ControlCommands::Add(const std::string& name, ControlHandler handler) {
    handlers_[name] = std::move(handler);
}

QJsonObject ControlCommands::Run(const QStringList& words) const {
    if (words.isEmpty()) return ErrorAnswer("empty command");
    const auto it = handlers_.find(words.front().toStdString());
    if (it == handlers_.end()) return ErrorAnswer("unknown command: " + words.front());
    try {
        return it->second(words.mid(1));
    } catch (const std::exception& e) {
        return ErrorAnswer(QString::fromStdString(e.what()));
    }
}

QJsonObject ErrorAnswer(const QString& text) {
    return QJsonObject{{"error", text}};
}

QJsonObject OkAnswer() {
    return QJsonObject{{"ok", true}};
}

QString IsoDateTime(double dateTime) {
    if (dateTime == 0) return {};
    const Clock::Parts p = Clock::Decode(dateTime);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second))
        .toString(Qt::ISODate);
}
