/*
 * Carries one command to a node over a local socket and turns the reply into output and an exit
 * code. The words leave as one line of JSON, and the reply is collected up to its line break and
 * checked before printing. Failures on the way are printed in the same form as an error answer.
 */
#include "app/ControlClient.h"

#include "app/CommandTable.h"
#include "app/HumanAnswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <cstdio>

namespace {
// Limits each single wait, so a reply that arrives in pieces can take longer in total.
constexpr int TimeoutMs = 30000;

void Print(const QJsonObject& answer, const QString& command, bool human) {
    if (human)
        std::fputs(HumanAnswer(command, answer).toUtf8().constData(), stdout);
    else
        std::printf("%s\n", QJsonDocument(answer).toJson(QJsonDocument::Compact).constData());
}

} // namespace

int RunControlClient(const std::string& home, const std::vector<std::string>& words, bool human) {
    const QString command = words.empty() ? QString() : QString::fromStdString(words.front());
    auto fail = [&](const QString& text) {
        Print(QJsonObject{{"error", text}}, command, human);
        return 1;
    };
    QLocalSocket socket;
    // The name is appended as is, so home must end with a separator: "/data/" gives
    // "/data/Vandrel.ctl".
    socket.connectToServer(QString::fromStdString(home + "Vandrel.ctl"));
    if (!socket.waitForConnected(TimeoutMs)) {
        // The commands are the same in every node of this build: no node needs to run.
        if (words.size() == 1 && command == "help") {
            ControlCommands commands;
            AddAllCommands(commands, {});
            Print(commands.Run({command}), command, human);
            return 0;
        }
        return fail("no Vandrel node answers in " + QString::fromStdString(home));
    }
    QJsonArray array;
    // An array keeps a word with spaces in one piece, such as a folder name.
    for (const auto& w : words)
        array.append(QString::fromStdString(w));
    socket.write(QJsonDocument(array).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    QByteArray line;
    while (!line.endsWith('\n')) {
        // Bytes already buffered are taken first, since waitForReadyRead waits for new ones.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(TimeoutMs))
            return fail("no answer from the node");
        line += socket.readLine();
    }
    const QJsonDocument answer = QJsonDocument::fromJson(line);
    if (!answer.isObject()) return fail("the node's answer is not JSON");
    if (human)
        Print(answer.object(), command, true);
    else
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    return answer.object().contains("error") ? 1 : 0;
}
