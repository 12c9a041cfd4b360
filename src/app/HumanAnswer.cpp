/*
 * Turns the JSON answer of a control command into text for a terminal. An error is printed alone;
 * otherwise a list under "items" becomes a table and the remaining fields follow as "key: value"
 * lines. The command name picks the columns, and the key of each value picks its unit, so a
 * renamed JSON key must be changed in the sets and column lists here too.
 */
#include "app/HumanAnswer.h"

#include <QJsonArray>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {
// The columns of the lists people read most; other lists show every plain key.
const std::map<QString, QStringList> Columns = {
    {"downloads",
     {"id", "percentDone", "fileSize", "downloaded", "rate", "secondsLeft", "stateText",
      "usableNodes", "fileName"}},
    {"searches", {"id", "results", "fileTypeText", "keyWords1", "keyWords2", "keyWords3"}},
    {"results", {"id", "fileSize", "sourceCount", "filterStatusText", "fileName"}},
    {"shares", {"id", "fileCount", "totalSize", "shareSubdirs", "defaultDownloadDir", "path"}},
    {"connections",
     {"address", "port", "direction", "state", "rating", "results", "queries", "userAgent"}},
    {"library", {"fileIndex", "fileSize", "uploadedBytes", "type", "fileName"}},
    {"uploads", {"peer", "fileIndex", "sent", "speed", "state", "fileName"}},
    {"download-sources",
     {"address", "port", "qualityText", "connectionKindText", "attemptScore", "userAgent"}},
    {"nodes", {"address", "port", "score", "successCount", "hoursConnected", "lastConnected"}},
    {"help", {"command", "arguments", "summary"}},
};

// These three sets tie key names to units for every command alike. A numeric key in none of them
// is printed as a plain number, so a new size or time field needs an entry here.
const QSet<QString> SizeKeys = {"fileSize",      "downloaded",   "totalSize",
                                "uploadedBytes", "sent",         "bytesDownloaded",
                                "bytesUploaded", "minSizeBytes", "maxSizeBytes"};
const QSet<QString> RateKeys = {"speed", "rate"};
const QSet<QString> TimeKeys = {"secondsLeft", "uptime"};

// Divides by 1024 until the value is below it or TB is reached: 1536 becomes "1.5 KB". Plain bytes
// are cut to a whole number, so 0.7 gives "0 B". The limit of 4 keeps unit inside the array, and
// huge values simply stay in TB.
QString Size(double bytes) {
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    while (std::fabs(bytes) >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    return unit == 0 ? QString::number(qint64(bytes)) + " B"
                     : QString::number(bytes, 'f', 1) + " " + units[unit];
}

// Shows the two largest units only: 125 gives "2m 05s", 3725 gives "1h 02m" and 90000 gives "1d
// 1h". A negative value means unknown, as in the secondsLeft of a download without a rate.
QString Duration(double seconds) {
    if (seconds < 0) return "-";
    const qint64 s = qint64(std::llround(seconds));
    if (s < 60) return QString::number(s) + "s";
    if (s < 3600) return QString("%1m %2s").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
    if (s < 86400) return QString("%1h %2m").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar('0'));
    return QString("%1d %2h").arg(s / 86400).arg(s / 3600 % 24);
}

// The JSON type is tested before the key, so a text under a size key is printed as it is. A
// missing value is neither bool, array nor number and gives an empty cell. An array shows only its
// length.
QString Cell(const QString& key, const QJsonValue& value) {
    if (value.isBool()) return value.toBool() ? "yes" : "no";
    if (value.isArray()) return QString::number(value.toArray().size());
    if (!value.isDouble()) return value.toString();
    const double v = value.toDouble();
    if (SizeKeys.contains(key)) return Size(v);
    if (RateKeys.contains(key)) return Size(v) + "/s";
    if (TimeKeys.contains(key)) return Duration(v);
    if (key == "percentDone") return QString::number(v, 'f', 1) + "%";
    // Twelve significant digits keep ids, ports and counts out of exponent form, where the default
    // of six would turn 1234567 into 1.23457e+06.
    return QString::number(v, 'g', 12);
}

bool RightAligned(const QString& key, const QJsonValue& sample) {
    return sample.isDouble() || key == "percentDone";
}

// Works in two passes: all cells are formatted first to learn the widths, which start at the
// length of the headings, and only then are lines padded. With no items the heading line alone is
// printed.
QString Table(const QStringList& keys, const QJsonArray& items) {
    std::vector<QStringList> rows;
    std::vector<int> widths;
    for (const QString& k : keys)
        widths.push_back(int(k.size()));
    for (const QJsonValue& item : items) {
        QStringList row;
        for (qsizetype c = 0; c < keys.size(); ++c) {
            row << Cell(keys[c], item.toObject().value(keys[c]));
            widths[size_t(c)] = std::max(widths[size_t(c)], int(row.back().size()));
        }
        rows.push_back(row);
    }
    // The first item decides the alignment of each column for the heading and all rows. With no
    // items the sample is empty, and only percentDone is right aligned.
    const QJsonObject sample = items.isEmpty() ? QJsonObject() : items[0].toObject();
    auto line = [&](const QStringList& cells) {
        QStringList padded;
        for (qsizetype c = 0; c < keys.size(); ++c) {
            // The last column gets width 0, which pads nothing and cuts nothing, so one long file
            // name does not widen the other lines.
            const int w = c + 1 == keys.size() ? 0 : widths[size_t(c)];
            padded << (RightAligned(keys[c], sample.value(keys[c])) ? cells[c].rightJustified(w)
                                                                    : cells[c].leftJustified(w));
        }
        QString text = padded.join("  ");
        // Empty cells at the end of a row would leave blanks behind; they are removed before the
        // line break is added.
        while (text.endsWith(' '))
            text.chop(1);
        return text + "\n";
    };
    QString text = line(keys);
    for (const QStringList& row : rows)
        text += line(row);
    return text;
}

QStringList PlainKeys(const QJsonArray& items) {
    QStringList keys;
    for (const QJsonValue& item : items)
        for (auto it = item.toObject().begin(); it != item.toObject().end(); ++it)
            if (!it->isObject() && !it->isArray() && !keys.contains(it.key())) keys << it.key();
    return keys;
}

// Nested objects are printed by recursion, two blanks deeper each time. Arrays are reduced to
// their length, except "items", which is passed over because the table has shown it.
QString Fields(const QJsonObject& object, const QString& indent) {
    QString text;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->isObject())
            text += indent + it.key() + ":\n" + Fields(it->toObject(), indent + "  ");
        else if (it->isArray() && it.key() != "items")
            text += indent + it.key() + ": " + QString::number(it->toArray().size()) + " items\n";
        else if (!it->isArray())
            text += indent + it.key() + ": " + Cell(it.key(), *it) + "\n";
    }
    return text;
}
} // namespace

QString HumanAnswer(const QString& command, const QJsonObject& answer) {
    if (answer.contains("error")) return "error: " + answer.value("error").toString() + "\n";
    QString text;
    if (answer.value("items").isArray()) {
        const QJsonArray items = answer.value("items").toArray();
        const auto chosen = Columns.find(command);
        text += Table(chosen != Columns.end() ? chosen->second : PlainKeys(items), items);
    }
    // Fields beside the list come after the table, such as the "count" of the "nodes" command.
    return text + Fields(answer, "");
}
