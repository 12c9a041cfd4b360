// Home connect against a real nginx on loopback: the counters' conditions, the remote
// settings file and its fall-back addresses, and servers that misbehave.
#include "web/MakerServer.h"

#include "core/Branches.h"
#include "core/DPT_DataStructuur.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "gnutella/Statistic.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/WaitUntil.h"
#include "web/DataVandrel.h"
#include "web/HomeConnect.h"
#include "web/RemoteSetting.h"
#include "web/RemoteSettingsFile.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <random>

namespace {
// Wednesday noon: the week began two and a half days ago.
const double Wednesday = Clock::Encode(2026, 12, 23, 12, 0);

using Settings = std::vector<std::pair<int, std::string>>;

// Walks the children from FirstChild along Next and copies each one's id and value, so a result
// taken before a fetch can still be compared after the list has been replaced. Order counts in
// that comparison. The cast is unchecked: the list may hold nothing but TRemoteSetting nodes.
Settings ListOf(const TRemoteSettingLst& list) {
    Settings settings;
    for (const TData* n = list.FirstChild; n; n = n->Next) {
        const auto& s = static_cast<const TRemoteSetting&>(*n);
        settings.emplace_back(s.SettingId, s.SettingValue);
    }
    return settings;
}

// Goes through a file because the writer takes a path. The bytes are read back before the
// temporary folder goes at the end of the function.
QByteArray FileBytes(const RemoteSettingsFile& settings) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/file.VRS";
    EXPECT_TRUE(WriteRemoteSettingsFile(path, settings));
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Two file types of 3 and 2 extensions, a dangerous extension, a spoof range and a newer
// version on offer.
std::unique_ptr<RemoteSettingsFile> SampleSettings(int major = 3, int minor = 3) {
    // Fields not set here keep their defaults, and applying the file copies those too: that is how
    // an address field of the product ends up empty after a fetch.
    auto s = std::make_unique<RemoteSettingsFile>();
    s->major = major;
    s->minor = minor;
    s->fields.NewestMajor = 3;
    s->fields.NewestMinor = 4;
    s->fields.UseCounterMinutes = 77;
    s->fields.CountersEnabled = true;
    s->fields.InstallerUrl1 = "http://127.0.0.1:1/Install_Vandrel.Exe";
    s->spoofRanges.push_back({{10, 0, 0, 0}, {10, 0, 0, 255}});
    s->dangerousExtensions = {"exe"};
    s->fileTypes.push_back({"Audio", 0, 0, 0, {"mp3", "ogg", "flac"}});
    s->fileTypes.push_back({"Films", 1, 2000, 2, {"mkv", "avi"}});
    return s;
}

// What SampleSettings becomes once applied, in list order: the spoof range with its octets padded
// to three digits, the dangerous extension, then the file types under running ids from 301. A type
// takes one id for its "@" line and one per extension, so Audio with three extensions uses 301 to
// 304 and Films starts at 305.
const Settings SampleList = {
    {501, "010.000.000.000;010.000.000.255"},
    {101, "exe"},
    {301, "@Audio;0;0;0"},
    {302, "mp3"},
    {303, "ogg"},
    {304, "flac"},
    {305, "@Films;1;2000;2"},
    {306, "mkv"},
    {307, "avi"},
};

// Builds a product node with its branches, an nginx and a tHomeConnect for one test. A test sets
// fields on root, calls a request method, waits with Settle and then looks at the fields, the list
// and the request log.
class HomeConnectTest : public ::testing::Test {
protected:
    // The order matters: the branches need root, and the server's addresses can be read only after
    // Start has picked a port. Start's result is kept for SetUp, because a fatal gtest assertion
    // cannot be used in a constructor.
    HomeConnectTest() {
        Random::Seed(3);
        SetNow(Wednesday);
        root = new TDataVandrel;
        CompleteFixedBranches(root);
        root->CacheDir = cache.path().toStdString() + "/";
        root->CountersEnabled = true;
        root->UseCounterMinutes = 60;
        // A marker entry: a test can tell from it whether the list was replaced or left alone.
        Branches.remoteSettings->Append(101, "old");
        ApplicationState = ApplicationStates::Running;
        started = server.Start();
        root->UseCounterUrl = server.Url() + "count/";
        root->InstallCounterUrl = server.Url() + "count/";
        root->RemoteSettingsUrl1 = server.Url() + "settings/";
        connect = std::make_unique<tHomeConnect>();
        // Takes the week's minutes from the statistics branch, which RunMinutes fills.
        connect->minutesThisWeek = [] { return Branches.statistics->CountThisWeek(); };
        // Times count in days, so this puts the program start one day back.
        connect->ProgramStart = Now() - 1;
        Later(2); // past the minute after creation
    }
    // The connect object goes first, while the root and the branches it works with still exist.
    // Clearing Branches keeps pointers of this test out of the next one.
    ~HomeConnectTest() override {
        connect.reset();
        delete root;
        Branches = FixedBranches{};
        ApplicationState = ApplicationStates::Starting;
    }

    // A failure here makes gtest skip the test body, so no test runs against a server that is not
    // there.
    void SetUp() override { ASSERT_TRUE(started) << "nginx did not start"; }

    // Moves the program's clock without waiting. OneMinute turns minutes into the clock's days, so
    // Later(60 * 24) is one day.
    static void Later(double minutes) { SetNow(Now() + minutes * Clock::OneMinute); }
    // The request methods only start a download; its effects can be checked once nothing is
    // pending. Gives false if that takes longer than 30 seconds of real time.
    bool Settle() {
        return WaitUntil([this] { return connect->Pending() == 0; }, 30000);
    }
    // Minutes of running this week, ending now.
    void RunMinutes(int minutes) {
        // One sample per minute, going back from now: 61 samples reach from now to 60 minutes ago.
        // They are added to the samples already there.
        for (int i = 0; i < minutes; ++i) {
            auto* sample = new TStatistic;
            sample->Time = Now() - i * Clock::OneMinute;
            Branches.statistics->AddChild(sample);
        }
    }
    // A log line is the path, a space and the status, so a prefix may include the status, as in
    // "….HTML 404", or stop before the date to count the requests of all days.
    int RequestsFor(const QString& prefix) const {
        int count = 0;
        for (const QString& line : server.Requests())
            count += line.startsWith(prefix);
        return count;
    }
    // nginx logs a request just after answering it.
    bool LoggedRequests(const QString& prefix, int count) const {
        // Waits until at least count lines are there, then demands exactly that number, so a
        // surplus request already logged fails the check too.
        return WaitUntil([&] { return RequestsFor(prefix) >= count; }, 10000) &&
               RequestsFor(prefix) == count;
    }
    // The name is that of version 3.3 whatever version the settings carry, so a test can offer a
    // file whose content belongs to another version.
    void Serve(const RemoteSettingsFile& settings, const QString& path = "settings/") {
        server.Put(path + QString::fromStdString(RemoteSettingsFileName(3, 3)),
                   FileBytes(settings));
    }

    QTemporaryDir cache;
    MakerServer server;
    bool started = false;
    TDataVandrel* root = nullptr;
    std::unique_ptr<tHomeConnect> connect;
};

// No page is put under count/, so nginx answers 404, and the usage count is still taken as done.
// The install counter differs: it needs a page that exists.
TEST_F(HomeConnectTest, UsageCounterOncePerWeekAfterEnoughMinutes) {
    root->LastUseCount = Clock::Encode(2026, 12, 20); // the Sunday before
    RunMinutes(61);
    connect->RequestUseCounter();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(LoggedRequests("/count/CNTUSE20261223.HTML", 1));
    // The date alone is stored: the clock stands at 12:02, the field at midnight.
    EXPECT_EQ(root->LastUseCount, Clock::Encode(2026, 12, 23));

    // Later in the same week: counted already.
    Later(60);
    // These samples run from 12:03 to 13:02 and follow on from the first 61, which ended at 12:02.
    // The week now has 121 minutes, so too few minutes cannot be why nothing is requested.
    RunMinutes(60);
    connect->RequestUseCounter();
    EXPECT_EQ(connect->Pending(), 0);

    // The next week, after another 61 minutes.
    SetNow(Wednesday + 7);
    // The 121 earlier samples now belong to last week, so the new 61 have to pass the limit by
    // themselves.
    RunMinutes(61);
    connect->RequestUseCounter();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(LoggedRequests("/count/CNTUSE20261230.HTML", 1));
    EXPECT_EQ(RequestsFor("/count/CNTUSE"), 2);
}

TEST_F(HomeConnectTest, UsageCounterConditions) {
    // The limit is the fixture's 60 minutes, and it must be exceeded. Holding off takes both the
    // flag and a date still ahead: one day ahead with the flag blocks the request, while a date
    // one day past, or the same future date without the flag, lets it through.
    const struct {
        const char* name;
        int minutes;
        bool enabled;
        double holdOffUntil; // days from now
        bool holdOff;
        double sinceAttempt; // minutes
        bool requested;
    } cases[] = {
        {"61 minutes", 61, true, 0, false, 2, true},
        {"60 minutes are not more than 60", 60, true, 0, false, 2, false},
        {"switched off", 61, false, 0, false, 2, false},
        {"held off", 61, true, 1, true, 2, false},
        {"hold-off date passed", 61, true, -1, true, 2, true},
        {"hold-off date without the flag", 61, true, 1, false, 2, true},
        {"within a minute of the last attempt", 61, true, 0, false, 0.5, false},
    };
    for (const auto& c : cases) {
        // The pointer difference is the case's index, so case 0 runs on 23 December, case 1 on 30
        // December, and so on, each in a week of its own.
        SetNow(Wednesday + 7 * (&c - cases));
        // Deleting a child also takes it out of the list, which is what lets this loop end.
        // Samples of the previous case are gone before new ones are added.
        while (Branches.statistics->FirstChild)
            delete Branches.statistics->FirstChild;
        RunMinutes(c.minutes);
        root->LastUseCount = 0;
        root->CountersEnabled = c.enabled;
        root->HoldOffUntil = Now() + c.holdOffUntil;
        root->HoldOffCounters = c.holdOff;
        connect->LastUseAttempt = Now() - c.sinceAttempt * Clock::OneMinute;
        connect->RequestUseCounter();
        // Read before Settle, since a started request counts as pending at once and would be gone
        // afterwards.
        EXPECT_EQ(connect->Pending(), c.requested ? 1 : 0) << c.name;
        ASSERT_TRUE(Settle());
    }
}

TEST_F(HomeConnectTest, InstallCounterUntilOneRequestSucceeds) {
    connect->RequestInstallCounter();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(LoggedRequests("/count/CNTINST20261223.HTML 404", 1));
    EXPECT_FALSE(root->InstallCounted); // the page was missing

    // The clock moves on by two minutes only, so the date in the name is still the one asked for
    // the first time.
    server.Put("count/CNTINST20261223.HTML", "<html></html>");
    Later(2);
    connect->RequestInstallCounter();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(LoggedRequests("/count/CNTINST20261223.HTML 200", 1));
    EXPECT_TRUE(root->InstallCounted);

    // Three later days, each with another date in the page name. The count below therefore leaves
    // the date out of its prefix: one 404 and one 200 make two.
    for (int i = 0; i < 3; ++i) {
        Later(60 * 24);
        connect->RequestInstallCounter();
        EXPECT_EQ(connect->Pending(), 0);
    }
    EXPECT_EQ(RequestsFor("/count/CNTINST"), 2);
}

TEST_F(HomeConnectTest, RemoteSettingsReplaceTheListAndTheProductFields) {
    Serve(*SampleSettings());
    connect->FetchRemoteSettings();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(LoggedRequests("/settings/RMS03_03.VRS 200", 1));
    // The whole list is compared, so this also shows that the "old" entry of the fixture is gone.
    EXPECT_EQ(ListOf(*Branches.remoteSettings), SampleList);
    EXPECT_EQ(root->NewestMinor, 4);
    EXPECT_TRUE(root->NewerVersionKnown());
    EXPECT_EQ(root->UseCounterMinutes, 77);
    EXPECT_EQ(root->InstallerUrl1, "http://127.0.0.1:1/Install_Vandrel.Exe");
    EXPECT_EQ(root->RemoteSettingsUrl1, ""); // overwritten like every field of the file
    // Both stamps can equal Now() exactly because the program's clock stands still while the
    // download runs.
    EXPECT_EQ(root->LastRemoteSettings, Now());
    EXPECT_EQ(root->LastRemoteSettingsTry, Now());
    // The download must not stay behind in the cache folder.
    EXPECT_FALSE(QFile::exists(cache.path() + "/RMS.VSF"));
}

TEST_F(HomeConnectTest, RemoteSettingsFromTheNextAddressWhenOneFails) {
    // The addresses are tried in order. A missing page, a refused connection, an empty field and a
    // text that is no address must each lead on to the next one.
    const struct {
        const char* name;
        std::string url1, url2, url3;
        QString servedFrom;
    } cases[] = {
        {"first missing, second serves", server.Url() + "none/", server.Url() + "second/", "",
         "second/"},
        {"first refuses connections, second serves", "http://127.0.0.1:1/",
         server.Url() + "second/", "", "second/"},
        {"empty second is skipped", server.Url() + "none/", "", server.Url() + "third/", "third/"},
        {"not an address, third serves", "nonsense", server.Url() + "none/",
         server.Url() + "third/", "third/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A month passes between cases, so the waits after the previous fetch are over.
        Later(60 * 24 * 30);
        // Leaves the file in one place, so the expected list can have come from servedFrom alone.
        server.Remove("second/RMS03_03.VRS");
        server.Remove("third/RMS03_03.VRS");
        Serve(*SampleSettings(), c.servedFrom);
        // Without this, the list of the previous case would already match and hide a failed fetch.
        Branches.remoteSettings->ClearAll();
        // All three are set again for each case, because the settings file applied in the case
        // before has overwritten them.
        root->RemoteSettingsUrl1 = c.url1;
        root->RemoteSettingsUrl2 = c.url2;
        root->RemoteSettingsUrl3 = c.url3;
        connect->FetchRemoteSettings();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(ListOf(*Branches.remoteSettings), SampleList);
        EXPECT_EQ(root->LastRemoteSettings, Now());
    }
}

// The file is served under the name for 3.3 but says 3.4 inside, so it downloads well and is then
// not applied.
TEST_F(HomeConnectTest, RemoteSettingsOfAnotherVersionChangeNothing) {
    Serve(*SampleSettings(3, 4));
    const Settings before = ListOf(*Branches.remoteSettings);
    connect->FetchRemoteSettings();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(LoggedRequests("/settings/RMS03_03.VRS 200", 1));
    EXPECT_EQ(ListOf(*Branches.remoteSettings), before);
    // The sample would have set 4 here and 77 minutes below.
    EXPECT_EQ(root->NewestMinor, 0);
    EXPECT_EQ(root->UseCounterMinutes, 60);
    EXPECT_EQ(root->LastRemoteSettings, Now()); // still a successful download
    EXPECT_FALSE(QFile::exists(cache.path() + "/RMS.VSF"));
}

TEST_F(HomeConnectTest, RemoteSettingsWaitForTheirTimes) {
    // The first row is one minute past each wait: 61 of 60, 11 of 10 and 31 of 30. The refused
    // timing rows are one minute short of a single wait.
    const struct {
        const char* name;
        double sinceLast, sinceStart, sinceTry; // minutes
        int interval, startDelay, retry;
        bool enabled, heldOff;
        bool requested;
    } cases[] = {
        {"every wait passed", 61, 11, 31, 60, 10, 30, true, false, true},
        {"interval not passed", 59, 11, 31, 60, 10, 30, true, false, false},
        {"start delay not passed", 61, 9, 31, 60, 10, 30, true, false, false},
        {"retry not passed", 61, 11, 29, 60, 10, 30, true, false, false},
        {"switched off", 61, 11, 31, 60, 10, 30, false, false, false},
        {"held off", 61, 11, 31, 60, 10, 30, true, true, false},
    };
    Serve(*SampleSettings());
    for (const auto& c : cases) {
        Later(60);
        root->LastRemoteSettings = Now() - c.sinceLast * Clock::OneMinute;
        connect->ProgramStart = Now() - c.sinceStart * Clock::OneMinute;
        root->LastRemoteSettingsTry = Now() - c.sinceTry * Clock::OneMinute;
        root->RemoteSettingsInterval = c.interval;
        root->RemoteSettingsStartDelay = c.startDelay;
        root->RemoteSettingsRetry = c.retry;
        root->CountersEnabled = c.enabled;
        root->HoldOffRemoteSettings = c.heldOff;
        // The date is ahead in the first case too, where the fetch goes out: without its flag it
        // holds nothing back.
        root->HoldOffUntil = Now() + 1;
        connect->FetchRemoteSettings();
        EXPECT_EQ(connect->Pending(), c.requested ? 1 : 0) << c.name;
        ASSERT_TRUE(Settle());
        // The file sets the product fields again: back to this case's own.
        root->UseCounterMinutes = 60;
    }
}

TEST_F(HomeConnectTest, DamagedSettingsFilesChangeNothing) {
    const QByteArray good = FileBytes(*SampleSettings());
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(5);
    QByteArray noise(4096, '\0');
    for (char& c : noise)
        c = char(random());
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"cut in the middle", good.left(good.size() / 2)},
        {"last byte missing", good.left(good.size() - 1)},
        {"random bytes", noise},
        {"empty", QByteArray()},
    };
    const Settings before = ListOf(*Branches.remoteSettings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A day further on, so the attempt of the previous case no longer delays this one.
        Later(60 * 24);
        server.Put("settings/RMS03_03.VRS", c.bytes);
        connect->FetchRemoteSettings();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(ListOf(*Branches.remoteSettings), before);
        EXPECT_EQ(root->NewestMinor, 0);
        // The address has to survive, as the next case fetches from it again.
        EXPECT_EQ(root->RemoteSettingsUrl1, server.Url() + "settings/");
        // A damaged file does not count as a successful download, unlike an intact file for
        // another version.
        EXPECT_EQ(root->LastRemoteSettings, 0);
        EXPECT_FALSE(QFile::exists(cache.path() + "/RMS.VSF"));
    }
}

// Tries each length from 0 to one byte short of the whole. The complete file is read last, to show
// that the refusals came from the missing bytes and not from the sample itself.
TEST(RemoteSettingsFile, EveryShorterFileIsRefused) {
    const QByteArray good = FileBytes(*SampleSettings());
    QTemporaryDir dir;
    const QString path = dir.path() + "/RMS.VSF";
    for (qsizetype length = 0; length < good.size(); ++length) {
        QFile file(path);
        // Opening for writing alone empties the file, so nothing of the previous length remains.
        file.open(QIODevice::WriteOnly);
        file.write(good.left(length));
        // Closing flushes the bytes before the reader opens the same path.
        file.close();
        EXPECT_EQ(ReadRemoteSettingsFile(path.toStdString()), nullptr) << length;
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(good);
    file.close();
    EXPECT_NE(ReadRemoteSettingsFile(path.toStdString()), nullptr);
}

// Both numbers are padded to two digits: 3 becomes 03, and 12 stays as it is.
TEST(RemoteSettingsFile, NamedByTheProgramVersion) {
    EXPECT_EQ(RemoteSettingsFileName(3, 3), "RMS03_03.VRS");
    EXPECT_EQ(RemoteSettingsFileName(12, 5), "RMS12_05.VRS");
}

// A server on loopback that misbehaves in one way on every connection.
class HostileServer {
public:
    // Stalls accepts and sends nothing; the others send bytes that never form a complete, valid
    // answer in the time allowed.
    enum Kind { Stalls, Garbage, EndlessBody, EndlessHeader, Trickles };

    explicit HostileServer(Kind kind) : kind_(kind) {
        // One signal may stand for several waiting connections, hence the loop. With the server as
        // context, the handler ends with it.
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                Serve(socket);
        });
        // Port 0 lets the system choose a free port, which Url reads afterwards.
        server_.listen(QHostAddress("127.0.0.1"), 0);
    }
    std::string Url() const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/";
    }

private:
    void Serve(QTcpSocket* socket) {
        // The server owns the socket, and the socket owns its timer, so all of them go when the
        // HostileServer leaves scope.
        socket->setParent(&server_);
        switch (kind_) {
        case Stalls:
            break;
        case Garbage: {
            std::mt19937 random(9);
            QByteArray noise(8192, '\0');
            for (char& c : noise)
                c = char(random());
            socket->write(noise);
            // Qt closes the connection only after the waiting bytes are written, so the noise
            // still goes out.
            socket->disconnectFromHost();
            break;
        }
        case EndlessBody:
            // Without a Content-Length the body ends only when the connection closes, so the
            // client cannot tell how much is still to come.
            Endless(socket, "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", 'x');
            break;
        case EndlessHeader: {
            // At the pace of a fast network: on loopback an unpaced sender outruns the
            // client's header parser.
            socket->write("HTTP/1.1 200 OK\r\nX-Long: ");
            // 16 KiB every 10 ms is about 1.6 MB a second, and the blank line that would end the
            // header never comes.
            auto* pace = new QTimer(socket);
            QObject::connect(pace, &QTimer::timeout, socket,
                             [socket] { socket->write(QByteArray(16 * 1024, 'a')); });
            pace->start(10);
            break;
        }
        case Trickles: {
            // One byte every 100 ms keeps the connection from being idle for the test's 1000 ms,
            // while the promised 100000 bytes would take 10000 seconds. The total limit has to end
            // this one.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            auto* drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            drip->start(100);
            break;
        }
        }
    }
    // Writes the head, then filler as fast as the client takes it.
    static void Endless(QTcpSocket* socket, const QByteArray& head, char filler) {
        socket->write(head);
        const QByteArray chunk(64 * 1024, filler);
        // write() only queues, so the 256 KiB bound is what ends the loop. As the socket drains,
        // bytesWritten calls it again; once the client has gone, the state check stops it.
        auto more = [socket, chunk] {
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 256 * 1024)
                socket->write(chunk);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        // Fills the queue for the first time; the signal keeps it filled from then on.
        more();
    }

    Kind kind_;
    QTcpServer server_;
};

TEST_F(HomeConnectTest, MisbehavingServersAreCutOffAndTheNextAddressServes) {
    // Short limits, so that a case is over in seconds and Settle's 30 seconds leave room for the
    // second address.
    connect->settingsLimits.idleTimeoutMs = 1000;
    connect->settingsLimits.totalTimeoutMs = 3000;
    Serve(*SampleSettings(), "second/");
    root->RemoteSettingsUrl2 = server.Url() + "second/";
    // An endless header keeps the HTTP client's thread busy for as long as the server sends
    // it, so the next address may be cut off too; the attempt still ends in bounded time.
    const struct {
        const char* name;
        HostileServer::Kind kind;
        bool nextServes;
    } cases[] = {
        {"stalls", HostileServer::Stalls, true},
        {"answers garbage", HostileServer::Garbage, true},
        {"sends an endless body", HostileServer::EndlessBody, true},
        {"trickles below the idle time", HostileServer::Trickles, true},
        // Last: the client's thread may still be busy with it after the server has gone.
        {"sends an endless header", HostileServer::EndlessHeader, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one case; leaving the loop body closes its port and connections.
        HostileServer hostile(c.kind);
        Later(60 * 24 * 30);
        Branches.remoteSettings->ClearAll();
        root->RemoteSettingsUrl1 = hostile.Url();
        // Set again because an applied settings file overwrites this field as well.
        root->RemoteSettingsUrl2 = server.Url() + "second/";
        connect->FetchRemoteSettings();
        ASSERT_TRUE(Settle());
        // For the endless header, it is enough that Settle has seen the attempt end.
        if (c.nextServes) {
            EXPECT_EQ(ListOf(*Branches.remoteSettings), SampleList);
        }
    }
}
} // namespace
