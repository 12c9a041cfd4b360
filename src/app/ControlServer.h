#pragma once
// Listens for control commands on a UNIX socket in the home directory (owner only).
#include "app/ControlCommands.h"

#include <QLocalServer>
#include <QObject>
#include <QTimer>

class QLocalSocket;

class ControlServer : public QObject {
public:
    ControlServer(const ControlCommands& commands, QObject* parent = nullptr);
    // False when the socket cannot be made (the reason is in error).
    bool Listen(const QString& path, QString& error);
    void Close();

private:
    bool Open(QString& error);
    void Accept();
    void ReadLines(QLocalSocket* socket);

    const ControlCommands& commands_;
    QLocalServer server_;
    QString path_;
    // The local server closes itself, socket file and all, when an accept fails (for lack
    // of descriptors); this brings it back.
    QTimer watch_;
};

// One command line: a JSON array of words, or words separated by blanks.
QStringList SplitCommandLine(const QByteArray& line);
