#pragma once
// The model holds UTF-8 bytes; widgets hold QString. Dialog texts break lines with '\r'.
#include <QString>
#include <string>

inline QString Qs(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

inline std::string Ss(const QString& text) {
    return text.toUtf8().toStdString();
}

// A model text with its carriage returns as line breaks.
inline QString QLines(const std::string& text) {
    QString s = Qs(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    return s;
}
