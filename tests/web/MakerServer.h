#pragma once
// The maker's web server for tests: a real nginx on loopback, serving the files a test puts
// under its root, and logging each request's path and status.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

class MakerServer {
public:
    explicit MakerServer(QString address = "127.0.0.1") : address_(std::move(address)) {}
    ~MakerServer() {
        if (nginx_.state() != QProcess::NotRunning) {
            nginx_.terminate();
            if (!nginx_.waitForFinished(5000)) nginx_.kill();
            nginx_.waitForFinished(5000);
        }
    }

    // Writes the configuration and starts nginx; false when it does not answer.
    bool Start() {
        if (!dir_.isValid()) return false;
        {
            // A port that is free now; nginx takes it right after.
            QTcpServer probe;
            if (!probe.listen(QHostAddress(address_), 0)) return false;
            port_ = probe.serverPort();
        }
        QDir().mkpath(Root());
        QDir().mkpath(dir_.path() + "/temp");
        const QString t = dir_.path() + "/temp/";
        QFile conf(dir_.path() + "/nginx.conf");
        if (!conf.open(QIODevice::WriteOnly)) return false;
        conf.write(QString("daemon off;\nmaster_process off;\nworker_processes 1;\n"
                           "error_log %1/error.log;\npid %1/nginx.pid;\n"
                           "events { worker_connections 64; }\n"
                           "http {\n log_format requests '$request_uri $status';\n"
                           " access_log %1/access.log requests;\n"
                           " client_body_temp_path %2body;\n proxy_temp_path %2proxy;\n"
                           " fastcgi_temp_path %2fastcgi;\n uwsgi_temp_path %2uwsgi;\n"
                           " scgi_temp_path %2scgi;\n"
                           " types { }\n default_type application/octet-stream;\n"
                           " server { listen %3:%4; root %5; }\n}\n")
                       .arg(dir_.path(), t, address_, QString::number(port_), Root())
                       .toUtf8());
        conf.close();
        nginx_.setProcessChannelMode(QProcess::ForwardedChannels);
        nginx_.start("nginx", {"-p", dir_.path(), "-c", dir_.path() + "/nginx.conf", "-e",
                               dir_.path() + "/error.log"});
        if (!nginx_.waitForStarted(10000)) return false;
        for (int i = 0; i < 200; ++i) {
            QTcpSocket probe;
            probe.connectToHost(address_, port_);
            if (probe.waitForConnected(100)) return true;
            if (nginx_.state() != QProcess::Running) return false;
            QThread::msleep(25);
        }
        return false;
    }

    // "http://ADDR:PORT/"
    std::string Url() const {
        return QString("http://%1:%2/").arg(address_).arg(port_).toStdString();
    }
    QString Root() const { return dir_.path() + "/root"; }

    // Serves bytes at path (below the root; folders are made).
    void Put(const QString& path, const QByteArray& bytes) const {
        const QString file = Root() + "/" + path;
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
    }
    void Remove(const QString& path) const { QFile::remove(Root() + "/" + path); }

    // Every request so far as "path status", oldest first.
    QStringList Requests() const {
        QFile log(dir_.path() + "/access.log");
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QString address_;
    quint16 port_ = 0;
    QTemporaryDir dir_;
    QProcess nginx_;
};
