/*
 * Runs HTTP GET requests on Qt's event loop and streams each body into a save file, or drops it.
 * The public functions check the address, open the file and hand both to Start, which ties a
 * shared Transfer to the reply's signals. Arriving data goes through Drain, which enforces the
 * size limit; the finished signal takes the verdict from Outcome, which commits the file on
 * success. A request ended on purpose must have its reason in failure before the abort, because
 * the abort runs the finished handler at once. The caller's done is posted to the event loop on
 * success and failure alike.
 */
#include "platform/HttpGet.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

namespace {
using Done = std::function<void(bool ok, std::string error)>;

// What arrives is read on at once, so Qt never holds more than this of a body.
constexpr qint64 ReadBufferSize = 64 * 1024;

// The application owns the manager and deletes it at its end; the QPointer then turns null instead
// of dangling.
QNetworkAccessManager& Manager() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

// Even a failure found before any request is reported after the calling function has returned, so
// callers meet one order of events.
void FailLater(Done done, std::string error) {
    QTimer::singleShot(0, &Manager(), [done = std::move(done), error = std::move(error)] {
        if (done) done(false, error);
    });
}

bool IsSuccess(const QNetworkReply* reply) {
    // Without a status, as when the connection failed, the attribute converts to 0 and does not
    // count as success.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

// One request: the body goes into file, or nowhere when there is none.
struct Transfer {
    QNetworkReply* reply = nullptr;
    QSaveFile* file = nullptr;
    HttpGetLimits limits;
    qint64 received = 0;
    std::string failure; // set when we ended the request ourselves

    // Moves what has arrived into the file; false when a limit or the file stops it.
    bool Drain() {
        char buffer[16 * 1024];
        qint64 count;
        // Ends at 0 when nothing more is buffered and at a negative count on a read error.
        while ((count = reply->read(buffer, sizeof buffer)) > 0) {
            received += count;
            // Tested before the write, so the piece that crosses the limit never reaches the file.
            // With maxBytes 20000 and full reads, 16384 bytes are written and the second read,
            // making 32768, stops the transfer. A body of exactly maxBytes passes.
            if (limits.maxBytes >= 0 && received > limits.maxBytes) {
                failure = "body longer than " + std::to_string(limits.maxBytes) + " bytes";
                return false;
            }
            if (file && file->write(buffer, count) != count) {
                failure = "cannot write " + file->fileName().toStdString();
                return false;
            }
        }
        if (limits.progress) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            limits.progress(received, length.isValid() ? length.toLongLong() : -1);
        }
        return true;
    }

    std::string Outcome() {
        // Our own reason comes first, because an abort of ours also shows up as
        // OperationCanceledError; without one, that error means the idle timeout.
        if (!failure.empty()) return failure;
        if (reply->error() == QNetworkReply::OperationCanceledError) return "timed out";
        if (reply->error() != QNetworkReply::NoError) return reply->errorString().toStdString();
        if (!IsSuccess(reply))
            return "HTTP status " + reply->attribute(QNetworkRequest::HttpStatusCodeAttribute)
                                        .toString()
                                        .toStdString();
        // Bytes may still be buffered when the reply finishes, so they must be drained before the
        // commit. A body that breaks the limit only here still fails.
        if (!Drain()) return failure;
        if (file && !file->commit()) return "cannot write " + file->fileName().toStdString();
        return {};
    }
};

void Start(const QUrl& address, QSaveFile* file, HttpGetLimits limits, Done done) {
    QNetworkRequest request(address);
    request.setTransferTimeout(limits.idleTimeoutMs);
    // The handlers below share it, and it lives until the reply and its connections are gone.
    auto transfer = std::make_shared<Transfer>();
    transfer->reply = Manager().get(request);
    transfer->file = file;
    transfer->limits = std::move(limits);
    QNetworkReply* reply = transfer->reply;
    reply->setReadBufferSize(ReadBufferSize);
    // Should the reply go early, its uncommitted save file removes the temporary file.
    if (file) file->setParent(reply);

    if (transfer->limits.totalTimeoutMs > 0) {
        // A child of the reply, so the deadline cannot outlive the request it would abort.
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [transfer] {
            transfer->failure =
                "took longer than " + std::to_string(transfer->limits.totalTimeoutMs) + " ms";
            transfer->reply->abort();
        });
        deadline->start(transfer->limits.totalTimeoutMs);
    }
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [transfer] {
        // Once a reason is set the request is ending; later data must not be written or replace
        // that reason.
        if (!transfer->failure.empty()) return;
        if (!IsSuccess(transfer->reply)) {
            // Another status ends the request; its body is not worth waiting for.
            transfer->failure = "HTTP status " +
                                transfer->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute)
                                    .toString()
                                    .toStdString();
            transfer->reply->abort();
        } else if (!transfer->Drain()) {
            transfer->reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [transfer, done = std::move(done)] {
        // The reply is still emitting its signal here, so it may only be deleted later.
        transfer->reply->deleteLater();
        const std::string error = transfer->Outcome();
        if (!error.empty()) delete transfer->file; // takes the temporary file along
        transfer->file = nullptr;
        // From the event loop: a handler that starts the next request does not run inside
        // the ending of this one (an abort delivers finished on the spot).
        QTimer::singleShot(0, &Manager(), [done, error] {
            if (done) done(error.empty(), error);
        });
    });
}

bool IsHttpAddress(const QUrl& address) {
    return address.isValid() && (address.scheme() == "http" || address.scheme() == "https");
}
} // namespace

void HttpGetToFile(const std::string& url, const std::string& filePath, Done done,
                   HttpGetLimits limits) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!IsHttpAddress(address)) {
        FailLater(std::move(done), "not an HTTP address: " + url);
        return;
    }
    auto* file = new QSaveFile(QString::fromStdString(filePath));
    // Opened before the request starts, so a path that cannot be written costs no network traffic.
    if (!file->open(QIODevice::WriteOnly)) {
        delete file;
        FailLater(std::move(done), "cannot create " + filePath);
        return;
    }
    Start(address, file, std::move(limits), std::move(done));
}

void HttpGetToFile(const std::string& url, const std::string& filePath, Done done,
                   int idleTimeoutMs) {
    HttpGetLimits limits;
    limits.idleTimeoutMs = idleTimeoutMs;
    HttpGetToFile(url, filePath, std::move(done), std::move(limits));
}

void HttpGetAndDrop(const std::string& url, Done done, HttpGetLimits limits) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!IsHttpAddress(address)) {
        FailLater(std::move(done), "not an HTTP address: " + url);
        return;
    }
    // With no file, Drain still reads and counts the body, so the size limit and progress work as
    // for a download.
    Start(address, nullptr, std::move(limits), std::move(done));
}
