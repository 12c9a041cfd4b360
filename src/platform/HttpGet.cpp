#include "platform/HttpGet.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

namespace {
using Done = std::function<void(bool ok, std::string error)>;

QNetworkAccessManager& Manager() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

void FailLater(Done done, std::string error) {
    QTimer::singleShot(0, &Manager(), [done = std::move(done), error = std::move(error)] {
        if (done) done(false, error);
    });
}

bool IsSuccess(const QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

// Moves what has arrived into the file; false when the file does not take it.
bool Drain(QNetworkReply* reply, QSaveFile* file) {
    char buffer[64 * 1024];
    qint64 count;
    while ((count = reply->read(buffer, sizeof buffer)) > 0)
        if (file->write(buffer, count) != count) return false;
    return true;
}

std::string Outcome(QNetworkReply* reply, QSaveFile* file, bool fileFailed) {
    if (fileFailed) return "cannot write " + file->fileName().toStdString();
    if (reply->error() == QNetworkReply::OperationCanceledError) return "timed out";
    if (reply->error() != QNetworkReply::NoError) return reply->errorString().toStdString();
    if (!IsSuccess(reply))
        return "HTTP status " +
               reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString().toStdString();
    if (!Drain(reply, file) || !file->commit())
        return "cannot write " + file->fileName().toStdString();
    return {};
}
} // namespace

void HttpGetToFile(const std::string& url, const std::string& filePath, Done done,
                   int idleTimeoutMs) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || (address.scheme() != "http" && address.scheme() != "https")) {
        FailLater(std::move(done), "not an HTTP address: " + url);
        return;
    }
    auto* file = new QSaveFile(QString::fromStdString(filePath));
    if (!file->open(QIODevice::WriteOnly)) {
        delete file;
        FailLater(std::move(done), "cannot create " + filePath);
        return;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(idleTimeoutMs);
    QNetworkReply* reply = Manager().get(request);
    // Should the reply go early, its uncommitted save file removes the temporary file.
    file->setParent(reply);
    auto fileFailed = std::make_shared<bool>(false);

    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file, fileFailed] {
        if (*fileFailed || !IsSuccess(reply)) return;
        if (!Drain(reply, file)) {
            *fileFailed = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, file, fileFailed, done = std::move(done)] {
                         reply->deleteLater();
                         const std::string error = Outcome(reply, file, *fileFailed);
                         if (!error.empty()) delete file; // takes the temporary file along
                         if (done) done(error.empty(), error);
                     });
}
