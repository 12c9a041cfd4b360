#pragma once
// A user of their own for installer tests: a temporary home with a desktop, menu and
// temporary directories, an environment that points at them, and the programs run in it.
#include "core/Branches.h"
#include "core/FieldCodec.h"
#include "core/TextFile.h"
#include "web/DataVandrel.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

class Sandbox {
public:
    Sandbox() {
        for (const char* dir : {"/home/Desktop", "/config", "/tmp"})
            QDir().mkpath(Path(dir));
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("HOME", Path("/home"));
        env_.insert("XDG_CONFIG_HOME", Path("/config"));
        env_.insert("TMPDIR", Path("/tmp"));
        env_.remove("XDG_DATA_HOME");
        env_.remove("DISPLAY");
        env_.remove("WAYLAND_DISPLAY");
    }

    QString Path(const QString& below) const { return dir_.path() + below; }
    QString Menu() const { return Path("/home/.local/share/applications/Vandrel/"); }
    QString Desktop() const { return Path("/home/Desktop/"); }
    QString InstallerLog() const { return Path("/tmp/Install_Vandrel.log"); }
    const QProcessEnvironment& Environment() const { return env_; }

    struct Run {
        int exitCode = -1;
        QString output;
    };
    Run Execute(const QString& program, const QStringList& args, int timeoutMs = 60000) const {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAll())};
    }

private:
    QTemporaryDir dir_;
    QProcessEnvironment env_;
};

// Waits, without an event loop, until done() holds or timeoutMs pass.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    for (int waited = 0; !done(); waited += 50) {
        if (waited >= timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

// The installers of this build and of the next version, beside the program.
inline QString BuildDir() {
    return QFileInfo(VANDREL_BINARY).absolutePath() + "/..";
}

// Writes a data file whose fields fill sets, with every fixed branch empty.
inline bool WriteDataFile(const QString& path, const std::function<void(TDataVandrel&)>& fill) {
    const FixedBranches saved = Branches;
    auto* root = new TDataVandrel;
    CompleteFixedBranches(root);
    fill(*root);
    TextFile f;
    bool ok = true;
    try {
        f.OpenWrite(path.toStdString());
        root->SaveToFile(f);
        f.Close();
    } catch (const std::exception&) {
        f.CloseQuietly();
        ok = false;
    }
    delete root;
    Branches = saved;
    return ok;
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}
