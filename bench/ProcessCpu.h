#pragma once
// CPU time of another process, for the benchmarks that run nodes as real processes.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <unistd.h>

// User plus system time of a process in seconds; 0 when it cannot be read.
inline double CpuSeconds(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces;
    // utime and stime are the 12th and 13th of them.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}
