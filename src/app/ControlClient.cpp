#include "app/ControlClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <cstdio>

namespace {
constexpr int TimeoutMs = 30000;

int Fail(const QString& text) {
    const QJsonObject answer{{"error", text}};
    std::printf("%s\n", QJsonDocument(answer).toJson(QJsonDocument::Compact).constData());
    return 1;
}
} // namespace

int RunControlClient(const std::string& home, const std::vector<std::string>& words) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(home + "Vandrel.ctl"));
    if (!socket.waitForConnected(TimeoutMs))
        return Fail("no Vandrel node answers in " + QString::fromStdString(home));
    QJsonArray array;
    for (const auto& w : words)
        array.append(QString::fromStdString(w));
    socket.write(QJsonDocument(array).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    QByteArray line;
    while (!line.endsWith('\n')) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(TimeoutMs))
            return Fail("no answer from the node");
        line += socket.readLine();
    }
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    return 0;
}
