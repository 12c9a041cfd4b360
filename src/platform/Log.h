#pragma once
// The program's log: one line per event, with date, time and time zone, a level and the
// area it comes from. Qt's message handler carries it, so that Qt's own warnings land in
// the same place.
#include <optional>
#include <string>

enum class LogLevel { Error, Warning, Info, Debug };
enum class LogArea { Program, Gnutella, Vorp, Search, Downloads, Uploads, Sharing, DataFile };

void Log(LogArea area, LogLevel level, const std::string& text);
inline void LogError(LogArea area, const std::string& text) {
    Log(area, LogLevel::Error, text);
}
inline void LogWarning(LogArea area, const std::string& text) {
    Log(area, LogLevel::Warning, text);
}
inline void LogInfo(LogArea area, const std::string& text) {
    Log(area, LogLevel::Info, text);
}
inline void LogDebug(LogArea area, const std::string& text) {
    Log(area, LogLevel::Debug, text);
}

// "error", "warn", "info" or "debug".
std::optional<LogLevel> ParseLogLevel(const std::string& text);

// Lines below level are dropped; they go to file (appended) when one is given, else to
// standard error. False, with the reason, when the file cannot be opened.
bool InstallLog(LogLevel level, const std::string& file, std::string& error);
