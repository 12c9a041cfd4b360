/*
 * Runs HttpGetToFile against a small server on loopback and checks the outcome reported together
 * with what is then on disk. The server lives in the test's thread, so it can answer only while
 * Fetch turns the event loop. Fetch starts the request, waits for the callback and returns a copy
 * of what the callback recorded. The tests then compare the target and its directory with what the
 * canned response should have left there.
 */
#include "platform/HttpGet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Answers every request on loopback with one canned response, or never answers.
class TinyHttpServer {
public:
    TinyHttpServer(std::string response, bool answers) : response_(std::move(response)) {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this, answers] {
            // One signal may stand for several connections, so the loop takes them until none is
            // left.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // A request may arrive in pieces, so each connection gathers its own bytes. The
                // handler shares ownership of the buffer, which keeps it alive after this function
                // returns.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(
                    socket, &QTcpSocket::readyRead, socket, [this, socket, request, answers] {
                        request->append(socket->readAll());
                        // The answer waits for the blank line that ends the request's headers. A
                        // silent server returns here each time, so it records no request line
                        // either.
                        if (!answers || !request->contains("\r\n\r\n")) return;
                        requestLine = request->left(request->indexOf("\r\n")).toStdString();
                        socket->write(response_.data(), qint64(response_.size()));
                        // Closes only after the written bytes have gone out. For a response
                        // without Content-Length this close is what marks the end of the body.
                        socket->disconnectFromHost();
                    });
            }
        });
        // Port 0 lets the system choose a free one. ASSERT_TRUE cannot be used in a constructor,
        // because it returns from the function.
        EXPECT_TRUE(server_.listen(QHostAddress("127.0.0.1"), 0));
    }
    uint16_t Port() const { return server_.serverPort(); }
    void Close() { server_.close(); }

    std::string requestLine;

private:
    std::string response_;
    // Declared last and so destroyed first: the sockets are its children and go with it, while the
    // members their handlers use still exist.
    QTcpServer server_;
};

std::string ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<none>";
    return file.readAll().toStdString();
}

void WriteFile(const QString& path, const std::string& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
}

struct Result {
    int calls = 0;
    bool ok = false;
    std::string error;
    // Includes hidden files, so a temporary file left beside the target is counted.
    QStringList filesAtDone; // in the target's directory
};

Result Fetch(const std::string& url, const QString& target, int idleTimeoutMs = 30000) {
    // Shared with the callback, so a completion that comes after the wait has run out still writes
    // to a living object.
    auto result = std::make_shared<Result>();
    HttpGetToFile(
        url, target.toStdString(),
        [result, target](bool ok, std::string error) {
            ++result->calls;
            // Listed inside the callback, to show the directory as a caller finds it at the moment
            // of completion.
            result->filesAtDone =
                QFileInfo(target).dir().entryList(QDir::Files | QDir::Hidden | QDir::System);
            result->ok = ok;
            result->error = std::move(error);
        },
        idleTimeoutMs);
    EXPECT_EQ(result->calls, 0) << "completion comes from the event loop";
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->calls > 0; }, 10000));
    // Gives a second completion the chance to show up before the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(result->calls, 1);
    return *result;
}
} // namespace

TEST(HttpGet, FileHoldsTheBodyOnlyAfterAComplete2xxAnswer) {
    std::string body(300 * 1024, '\0');
    // The term i * 7 alone would repeat every 256 bytes; i / 1000 breaks that. Byte 0 is 0 and
    // byte 1024 is 1, so a block that is lost or moved shows.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char(i * 7 + i / 1000);
    enum Server { Answers, Silent, Refuses };
    struct Case {
        const char* name;
        std::string response;
        Server server;
        bool existing; // the target file is there before
        bool ok;
    };
    // Any outcome but a complete 2xx answer must leave the target as it was. In "body cut short"
    // the header promises 1000 bytes and 9 come before the close.
    const Case cases[] = {
        {"200 with body",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body,
         Answers, true, true},
        {"200 into a new file", "HTTP/1.0 200 OK\r\n\r\nshort body", Answers, false, true},
        {"404", "HTTP/1.1 404 NOT FOUND\r\nContent-Length: 9\r\n\r\nnot found", Answers, true,
         false},
        {"404 without a file", "HTTP/1.1 404 NOT FOUND\r\nContent-Length: 9\r\n\r\nnot found",
         Answers, false, false},
        {"503", "HTTP/1.1 503 SERVER BUSY\r\nContent-Length: 0\r\n\r\n", Answers, true, false},
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this", Answers,
         true, false},
        {"no answer", "", Silent, true, false},
        {"connection refused", "", Refuses, true, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString target = dir.filePath("RMS.VSF");
        if (c.existing) WriteFile(target, "old content");
        TinyHttpServer http(c.response, c.server == Answers);
        if (c.server == Refuses) http.Close();

        // The idle limit of 500 ms ends the request to the silent server well within the ten
        // seconds that Fetch waits.
        const Result result =
            Fetch("http://127.0.0.1:" + std::to_string(http.Port()) + "/RMS3_3.VRS", target, 500);
        EXPECT_EQ(result.ok, c.ok) << c.name << ": " << result.error;
        EXPECT_EQ(result.error.empty(), c.ok) << c.name;
        // The body starts 4 bytes after the position found, behind the blank line. On failure the
        // old content stays, or there is still no file.
        const std::string expected = c.ok ? c.response.substr(c.response.find("\r\n\r\n") + 4)
                                          : (c.existing ? "old content" : "<none>");
        // Compared with == inside EXPECT_TRUE, so a failure does not print 300 KB of binary data.
        EXPECT_TRUE(ReadFile(target) == expected) << c.name;
        // One file if the target should be there, none otherwise; a leftover partial file would
        // make the count one too high.
        EXPECT_EQ(result.filesAtDone.size(), (c.ok || c.existing) ? 1 : 0)
            << c.name << ": " << result.filesAtDone.join(", ").toStdString();
        if (c.server == Answers) {
            EXPECT_EQ(http.requestLine, "GET /RMS3_3.VRS HTTP/1.1") << c.name;
        }
    }
}

TEST(HttpGet, UnusableAddressOrFileFailsLater) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("out");
    // Two schemes that are not HTTP and a text that is no address. Fetch itself checks that even
    // these are reported from the event loop and not inside the call.
    for (const char* url : {"ftp://127.0.0.1/x", "not a url", "file:///etc/hostname"}) {
        const Result result = Fetch(url, target);
        EXPECT_FALSE(result.ok) << url;
        EXPECT_FALSE(QFile::exists(target)) << url;
    }
    TinyHttpServer http("HTTP/1.0 200 OK\r\n\r\nbody", true);
    // The target's directory does not exist, so the good answer cannot be stored and the result is
    // a failure.
    const Result result = Fetch("http://127.0.0.1:" + std::to_string(http.Port()) + "/",
                                dir.filePath("missing/dir/out"));
    EXPECT_FALSE(result.ok);
}
