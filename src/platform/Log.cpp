/*
 * Sends the program's log lines through Qt's logging categories and prints them, together with
 * Qt's own messages, in one format. Log picks the category for an area and the Qt severity for a
 * level; the filter rules set by InstallLog decide what passes, and WriteLine prints it to the
 * shared output. Until InstallLog has run, messages go to Qt's default handler.
 */
#include "platform/Log.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>

namespace {
// The shared "vandrel." prefix matters twice: the debug rule in InstallLog matches it, and
// WriteLine cuts it off.
Q_LOGGING_CATEGORY(ProgramLog, "vandrel.program")
Q_LOGGING_CATEGORY(GnutellaLog, "vandrel.gnutella")
Q_LOGGING_CATEGORY(VorpLog, "vandrel.vorp")
Q_LOGGING_CATEGORY(SearchLog, "vandrel.search")
Q_LOGGING_CATEGORY(DownloadsLog, "vandrel.downloads")
Q_LOGGING_CATEGORY(UploadsLog, "vandrel.uploads")
Q_LOGGING_CATEGORY(SharingLog, "vandrel.sharing")
Q_LOGGING_CATEGORY(DataFileLog, "vandrel.datafile")

const QLoggingCategory& Category(LogArea area) {
    switch (area) {
    case LogArea::Program:
        return ProgramLog();
    case LogArea::Gnutella:
        return GnutellaLog();
    case LogArea::Vorp:
        return VorpLog();
    case LogArea::Search:
        return SearchLog();
    case LogArea::Downloads:
        return DownloadsLog();
    case LogArea::Uploads:
        return UploadsLog();
    case LogArea::Sharing:
        return SharingLog();
    case LogArea::DataFile:
        return DataFileLog();
    }
    return ProgramLog();
}

FILE* output = stderr;

const char* LevelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warn";
    case QtCriticalMsg:
    case QtFatalMsg:
        return "error";
    }
    return "info";
}

// 2026-12-21 08:07:25.123 +01:00
QByteArray TimeStamp() {
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc() / 60;
    // The sign is printed apart from the absolute value, as an offset of -30 minutes has 0 whole
    // hours and would lose it. An offset of -12600 seconds is -210 minutes and gives "-03:30".
    const QString zone = QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+',
                                           std::abs(offset) / 60, std::abs(offset) % 60);
    return (now.toString("yyyy-MM-dd HH:mm:ss.zzz ") + zone).toUtf8();
}

void WriteLine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QByteArray area = context.category ? QByteArray(context.category) : QByteArray("qt");
    // The prefix is 8 characters long, so "vandrel.search" prints as "search"; Qt's own categories
    // keep their full names.
    if (area.startsWith("vandrel.")) area.remove(0, 8);
    std::fprintf(output, "%s %-5s %s: %s\n", TimeStamp().constData(), LevelName(type),
                 area.constData(), message.toUtf8().constData());
    // Flushed line by line, so the last lines before a crash are not left in the buffer.
    std::fflush(output);
}
} // namespace

void Log(LogArea area, LogLevel level, const std::string& text) {
    const QLoggingCategory& category = Category(area);
    const QString message = QString::fromStdString(text);
    switch (level) {
    case LogLevel::Error:
        // Without noquote, Qt would put the QString in quotation marks and escape characters in
        // it.
        qCCritical(category).noquote() << message;
        break;
    case LogLevel::Warning:
        qCWarning(category).noquote() << message;
        break;
    case LogLevel::Info:
        qCInfo(category).noquote() << message;
        break;
    case LogLevel::Debug:
        qCDebug(category).noquote() << message;
        break;
    }
}

std::optional<LogLevel> ParseLogLevel(const std::string& text) {
    if (text == "error") return LogLevel::Error;
    if (text == "warn") return LogLevel::Warning;
    if (text == "info") return LogLevel::Info;
    if (text == "debug") return LogLevel::Debug;
    return std::nullopt;
}

bool InstallLog(LogLevel level, const std::string& file, std::string& error) {
    if (!file.empty()) {
        // Opened before any setting changes, so a failure leaves the output, the rules and the
        // handler as they were.
        FILE* opened = std::fopen(file.c_str(), "a");
        if (!opened) {
            error = "cannot open the log file " + file;
            return false;
        }
        output = opened;
    }
    // Qt's own debug lines stay out even at debug level.
    QString rules =
        "*.debug=false\nvandrel.*.debug=" + QString(level >= LogLevel::Debug ? "true" : "false") +
        "\n";
    // The levels are numbered from Error, 0, to Debug, 3, so a higher level lets more through:
    // Warning, 1, turns info off and keeps warnings on. No rule names critical messages, so errors
    // pass at every level.
    rules += "*.info=" + QString(level >= LogLevel::Info ? "true" : "false") + "\n";
    rules += "*.warning=" + QString(level >= LogLevel::Warning ? "true" : "false") + "\n";
    // Where several rules match, the last one wins; that is how the program's debug rule overrides
    // the general one before it.
    QLoggingCategory::setFilterRules(rules);
    qInstallMessageHandler(WriteLine);
    return true;
}
