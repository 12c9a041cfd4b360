/*
 * Runs the program's binary as child processes: one long-lived node per object, and short-lived
 * control clients that reach it through its home directory. Start launches the node, then asks for
 * "status" through Command until the state reads "running"; later orders take the same path.
 * Failures come back as values, such as -1 or an "error" key. Port and log file belong to the
 * object, not to one run, so Start may follow Quit on the same object.
 */
#include "NodeProcess.h"
#include "FreePort.h"

#include <csignal>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

NodeProcess::NodeProcess(QString home, QStringList extraArgs)
    : home_(std::move(home)), extraArgs_(std::move(extraArgs)) {
    // The port is settled here, not in Start, so a restarted node comes back on the port its
    // neighbours know.
    if (!extraArgs_.contains("--port")) extraArgs_ << "--port" << QString::number(FreePort());
}

NodeProcess::~NodeProcess() {
    Kill();
}

bool NodeProcess::Start(int timeoutMs) {
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    // Opening creates the file and gives it its name. On a restart it is open already, and Append
    // keeps the log of the earlier run.
    if (!stderr_.isOpen() && !stderr_.open()) return false;
    process_->setStandardErrorFile(stderr_.fileName(), QIODevice::Append);
    QStringList args{"--headless", "--home", home_};
    args += extraArgs_;
    process_->start(VANDREL_BINARY, args);
    if (!process_->waitForStarted(timeoutMs)) return false;
    // The time for readiness is counted afresh after the launch, and a last Command may overrun
    // it, so Start can take longer than timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // A node that died while starting ends the wait at once instead of using up the limit.
        if (process_->state() != QProcess::Running) return false;
        const QJsonObject status = Command({"status"}, 10000);
        if (status.value("state").toString() == "running") return true;
        QThread::msleep(50);
    }
    return false;
}

QJsonObject NodeProcess::Command(const QStringList& words, int timeoutMs) const {
    QProcess client;
    client.start(VANDREL_BINARY, QStringList{"--home", home_, "--ctl"} + words);
    if (!client.waitForFinished(timeoutMs)) {
        client.kill();
        // A killed client must still be waited for, or QProcess would be destroyed while its child
        // runs.
        client.waitForFinished();
        return QJsonObject{{"error", "control client timed out"}};
    }
    const QJsonDocument doc = QJsonDocument::fromJson(client.readAllStandardOutput().trimmed());
    if (!doc.isObject()) return QJsonObject{{"error", "no JSON answer"}};
    return doc.object();
}

int NodeProcess::WaitForExit(int timeoutMs) {
    if (!process_) return -1;
    if (process_->state() != QProcess::NotRunning && !process_->waitForFinished(timeoutMs))
        return -1;
    // After a crash exitCode() means nothing, so a crash gives -1 just as a timeout does.
    return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

int NodeProcess::Quit(int timeoutMs) {
    if (!process_) return -1;
    // The answer is dropped: what counts is whether the process ends, and with which code.
    Command({"quit"});
    return WaitForExit(timeoutMs);
}

void NodeProcess::Kill() {
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    process_->kill();
    process_->waitForFinished(5000);
}

void NodeProcess::Freeze() {
    if (process_) ::kill(pid_t(process_->processId()), SIGSTOP);
}

void NodeProcess::Thaw() {
    if (process_) ::kill(pid_t(process_->processId()), SIGCONT);
}

void NodeProcess::Terminate() {
    if (process_) process_->terminate();
}

qint64 NodeProcess::Pid() const {
    return process_ && process_->state() == QProcess::Running ? process_->processId() : 0;
}

QString NodeProcess::Log() const {
    QFile file(stderr_.fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

RunResult RunVandrel(const QStringList& args, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(VANDREL_BINARY, args);
    RunResult result;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return result;
    }
    // The -1 of a crash equals the default that a timeout leaves, but after a crash the output is
    // still filled in.
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    result.output = QString::fromUtf8(p.readAll());
    return result;
}

bool PollUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (condition()) return true;
        QThread::msleep(pollMs);
    }
    // One last check after the deadline catches a condition that came true during the final sleep.
    return condition();
}

QJsonArray Items(const QJsonObject& answer) {
    return answer.value("items").toArray();
}

QString Json(const QJsonArray& items) {
    return QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact));
}

QJsonObject ByName(const QJsonArray& items, const QString& name) {
    for (const QJsonValue& v : items)
        if (v.toObject().value("fileName").toString() == name) return v.toObject();
    return {};
}
