/*
 * Answers control commands on a local socket, one JSON line for each line received. Listen makes
 * sure that no other node holds the path, opens the socket and starts a timer that opens it again
 * if listening has ended. Accepted sockets then feed their lines through SplitCommandLine to the
 * shared command registry.
 */
#include "app/ControlServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

namespace {
// A client that sends more than this without a line break is cut off.
constexpr qint64 MaxLineLength = 64 * 1024;
constexpr int WatchMilliseconds = 1000;
} // namespace

// The plain form splits at every space, so add-share /my music becomes three words; as the array
// ["add-share","/my music"] it stays two. An empty result means a malformed or empty line.
QStringList SplitCommandLine(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith('[')) {
        const QJsonDocument doc = QJsonDocument::fromJson(trimmed);
        QStringList words;
        if (!doc.isArray()) return {};
        for (const QJsonValue& v : doc.array()) {
            if (v.isString())
                words << v.toString();
            else if (v.isDouble())
                words << QString::number(v.toDouble(), 'g', 17);
            else
                return {};
        }
        return words;
    }
    return QString::fromUtf8(trimmed).split(' ', Qt::SkipEmptyParts);
}

ControlServer::ControlServer(const ControlCommands& commands, QObject* parent)
    : QObject(parent), commands_(commands) {
    // Has to be set before listen, which applies it when the socket is created.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &ControlServer::Accept);
    watch_.setInterval(WatchMilliseconds);
    connect(&watch_, &QTimer::timeout, this, [this] {
        QString error;
        if (!server_.isListening()) Open(error);
    });
}

bool ControlServer::Listen(const QString& path, QString& error) {
    {
        // A node that answers on the socket owns this home already.
        QLocalSocket probe;
        // Must come before Open, which removes whatever socket file lies at the path and would cut
        // a running node off from its clients.
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            error = "another Vandrel node is running in this home";
            return false;
        }
    }
    path_ = path;
    if (!Open(error)) return false;
    watch_.start();
    return true;
}

bool ControlServer::Open(QString& error) {
    // A socket file left by a node that crashed would make listen fail.
    QLocalServer::removeServer(path_);
    if (!server_.listen(path_)) {
        error = server_.errorString();
        return false;
    }
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

void ControlServer::Close() {
    // Stopped first, or a later tick would find the server closed and open it again.
    watch_.stop();
    server_.close();
}

void ControlServer::Accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadLines(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ControlServer::ReadLines(QLocalSocket* socket) {
    // One signal may bring several lines or part of one; an unfinished line stays buffered until
    // more arrives.
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(MaxLineLength);
        const QStringList words = SplitCommandLine(line);
        const QJsonObject answer =
            words.isEmpty() ? ErrorAnswer("empty or malformed command") : commands_.Run(words);
        socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
    }
    // What remains after the loop has no line break yet, so this measures the unfinished line
    // alone.
    if (socket->bytesAvailable() > MaxLineLength) {
        socket->write(
            QJsonDocument(ErrorAnswer("command line too long")).toJson(QJsonDocument::Compact) +
            '\n');
        socket->disconnectFromServer();
    }
}
