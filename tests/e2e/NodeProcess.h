#pragma once
// A real headless Vandrel process with its own home, driven through its control socket.
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <functional>
#include <memory>
#include <string>

class NodeProcess {
public:
    // home: the node's home directory (need not exist yet).
    explicit NodeProcess(QString home, QStringList extraArgs = {});
    ~NodeProcess(); // kills the process if it still runs

    // Starts the node and waits until its control socket answers "status". The limit is
    // generous: a loaded machine may start other tests' nodes at the same time.
    bool Start(int timeoutMs = 90000);
    // Sends one command; the parsed answer, or {"error": ...} when none came.
    QJsonObject Command(const QStringList& words, int timeoutMs = 20000) const;
    // Sends "quit" and waits for the process to end; its exit code, -1 on timeout.
    int Quit(int timeoutMs = 30000);
    void Kill();
    void Terminate(); // SIGTERM
    // SIGSTOP and SIGCONT: a stopped node still accepts connections and answers nothing.
    void Freeze();
    void Thaw();
    // Waits for the process to end by itself; its exit code, -1 on timeout.
    int WaitForExit(int timeoutMs = 30000);

    QString Log() const; // what the node wrote to stderr so far
    qint64 Pid() const;  // 0 when not running
    const QString& Home() const { return home_; }

private:
    QString home_;
    QStringList extraArgs_;
    std::unique_ptr<QProcess> process_;
    // The node's stderr goes to a file: a pipe that nobody reads while the test waits would
    // fill up and stop the node at its next log line.
    QTemporaryFile stderr_;
};

// The list of an answer, as compact text for failure messages, and its entry of a file name.
QJsonArray Items(const QJsonObject& answer);
QString Json(const QJsonArray& items);
QJsonObject ByName(const QJsonArray& items, const QString& name);

// Runs the binary to completion with the given arguments; returns exit code and output.
struct RunResult {
    int exitCode = -1;
    QString output; // stdout and stderr together
};
RunResult RunVandrel(const QStringList& args, int timeoutMs = 30000);

// Polls the condition until it holds or the time is up; its last answer.
bool PollUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs = 250);
