// A node whose every list stands at its bound: 100,000 library files (sparse: names and
// sizes, no data), 16 searches with their results full, 80 downloads with many sources and
// pieces in the cache, the node cache, the recent files and the excluded files full. Its
// home is written with the program's own data-file writer. Measured against a node with an
// empty home in the same run: start-up (a few times), CPU at rest, CPU while peers send
// queries and query hits, and the time of each background process.
//
//   bench_fullnode [--files N] [--seconds S]   (default 100000 files, 20 s per measurement)
// VANDREL_NODE names another build of the node to measure, for a before-and-after figure.
#include "ProcessCpu.h"
#include "core/Branches.h"
#include "core/DPT_DataStructuur.h"
#include "core/Format.h"
#include "core/Globals.h"
#include "core/ProgramClock.h"
#include "downloads/CacheFileName.h"
#include "downloads/CacheFiles.h"
#include "downloads/Download.h"
#include "downloads/DownloadLst.h"
#include "downloads/DownloadNode.h"
#include "gnutella/GnuDescriptor.h"
#include "gnutella/GnuPayloads.h"
#include "gnutella/Node.h"
#include "gnutella/NodeLst.h"
#include "node/BranchClasses.h"
#include "platform/Clock.h"
#include "platform/Guid.h"
#include "platform/Random.h"
#include "search/ExcludeFileLst.h"
#include "search/Search.h"
#include "search/SearchLst.h"
#include "search/SearchResult.h"
#include "sharing/RecentFileLst.h"
#include "sharing/Share.h"
#include "sharing/ShareLst.h"
#include "sharing/SharedFile.h"
#include "sharing/SharedFileLst.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// File i goes to folder i % Folders, so 100,000 files put 1,000 in each folder.
constexpr int Folders = 100;
constexpr int Downloads = 80;
// Confirmed pieces of each download in the cache, 1 MB each with a gap between them
// (sparse files), so that nothing joins them.
constexpr int PiecesPerDownload = 20;
constexpr int32_t PieceSize = 1 << 20;
constexpr int ResultSources = 8;
// Counted per node: main opens this many connections to the full node and as many to the empty
// one.
constexpr int Peers = 2;
// An odd count lets Median take a start that was really measured.
constexpr int StartRuns = 3;
// Per peer and tick of 20 ms: one query, two hits of ten results each.
constexpr int TickMs = 20;
// Tick numbers its made-up file names in steps of ten per hit, so a value above 10 would repeat
// names.
constexpr int HitResults = 10;

// Both addresses are loopback but differ, so the two nodes can listen on the same port at the same
// time.
const QString FullAddress = "127.0.0.2";
const QString EmptyAddress = "127.0.0.3";
constexpr quint16 NodePort = 27601;

// Indexed by search number, so it needs at least TSearchLst::MaxSearches entries. Each word keeps
// the hits of one search apart from those of the others.
const char* const Topics[] = {"jazz",   "blues", "rock",  "punk",  "soul",  "funk",
                              "reggae", "house", "opera", "tango", "salsa", "swing",
                              "bebop",  "metal", "grime", "techno"};

// The environment variable wins over the path built in. Start and Control both ask here, so the
// node and the command that talks to it come from the same build.
QString NodeBinary() {
    return qEnvironmentVariable("VANDREL_NODE", VANDREL_BINARY);
}

// Waits by running the event loop instead of sleeping, because the peers' sockets and timers live
// in this thread and would stand still otherwise. The last round can end a little after ms.
void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs the node program a second time as a client of the node that owns this home, and parses the
// JSON it prints. It blocks without running the event loop, so peers send nothing meanwhile. A
// timeout or output that is no JSON object gives an empty object, whose fields then read as their
// defaults.
QJsonObject Control(const QString& home, const QStringList& command) {
    QProcess p;
    p.start(NodeBinary(), QStringList{"--home", home, "--ctl"} + command);
    if (!p.waitForFinished(30000)) {
        p.kill();
        // Waits for the killed process to end before the QProcess object goes out of scope.
        p.waitForFinished();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput().trimmed()).object();
}

// Tests first and pumps afterwards, so a condition that already holds costs no wait. The time
// limit is checked only between tests: a condition that calls Control can overrun it. The last
// test catches a change during the final pump.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (condition()) return true;
        Pump(50);
    }
    return condition();
}

// Owns one node process and the home it runs on. The same object can be started again after Stop,
// which is how main times several starts on one home.
class Node {
public:
    Node(QString home, QString address) : home_(std::move(home)), address_(std::move(address)) {}
    // Ends the child process on the early returns of main and FillHome too.
    ~Node() { Stop(); }
    // Milliseconds until the node answers "status" as running; -1 when it does not.
    double Start() {
        // The log lies beside the home, not in it, and is appended to, so the errors of earlier
        // starts remain.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(home_ + ".log", QIODevice::Append);
        QElapsedTimer t;
        // Started before the process, so that creating it counts as start-up.
        t.start();
        process_.start(NodeBinary(), {"--headless", "--home", home_, "--bind", address_, "--port",
                                      QString::number(NodePort)});
        if (!process_.waitForStarted(10000)) return -1;
        // Each failed poll costs one run of the control command plus a 50 ms pump, so the measured
        // time moves in steps of at least that size.
        if (!WaitFor([&] { return Status().value("state") == "running"; }, 120000)) return -1;
        return double(t.nsecsElapsed()) / 1e6;
    }
    void Stop() {
        // Makes a second call harmless: main stops the nodes itself and the destructor calls this
        // again.
        if (process_.state() == QProcess::NotRunning) return;
        // Asks the node to quit by itself and allows it two minutes, since a large home takes time
        // to write. Only then is it killed, and the last wait collects the killed process.
        Control(home_, {"quit"});
        if (!process_.waitForFinished(120000)) process_.kill();
        process_.waitForFinished(5000);
    }
    QJsonObject Status() const { return Control(home_, {"status"}); }
    // Differs after every Start and is 0 while nothing runs, so it is to be read only from a
    // started node.
    qint64 Pid() const { return process_.processId(); }
    const QString& Home() const { return home_; }
    const QString& Address() const { return address_; }

private:
    QString home_;
    QString address_;
    QProcess process_;
};

// Contains both keywords FillSearches gives the search: search 0 looks for "jazz live" and result
// 3 is "jazz live session 3.mp3". The peers build their hits with the same function, so these meet
// results that are already in the lists.
std::string TopicName(int search, int result) {
    return std::string(Topics[search]) + " live session " + std::to_string(result) + ".mp3";
}

// Search 2, result 5 gives 3000000 + 20000 + 35 = 3020035. Lists and peers must agree on the size
// as well as the name.
int32_t TopicSize(int search, int result) {
    return 3000000 + search * 10000 + result * 7;
}

// Shared by the download, its sources and the peers' hits. With DownloadSize it makes a hit
// describe the same file: download 3 is "wanted album 3.zip" of 40003000 bytes.
std::string DownloadName(int download) {
    return "wanted album " + std::to_string(download) + ".zip";
}

int32_t DownloadSize(int download) {
    return 40000000 + download * 1000;
}

// File 205 becomes "folder5/track 205.mp3" under the tree. MakeTree and FillLibrary both use this,
// so the data file lists just what is on disk.
std::string LibraryPath(const std::string& tree, int file) {
    return tree + "/folder" + std::to_string(file % Folders) + "/track " + std::to_string(file) +
           ".mp3";
}

// Spreads the sizes from 4096 to 65535 bytes without random numbers, so disk and data file get the
// same value: file 10 gives 4096 + 79190 % 61440 = 21846. The product fits an int up to file
// 271181.
int32_t LibrarySize(int file) {
    return 4096 + (file * 7919) % 61440;
}

// 32 Base32 characters that differ with n.
std::string HashOf(uint32_t n, char kind) {
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    // The first 24 characters remain the kind letter, which keeps hashes of the library (L), the
    // downloads (D) and the recent files (R) apart even for equal n.
    std::string hash(32, kind);
    for (int i = 0; i < 8; ++i)
        hash[size_t(31 - i)] = alphabet[(n >> (5 * i)) & 31];
    return hash;
}

// Maps the low 24 bits of n to 20.x.y.z, so 0x10203 is 20.1.2.3. The callers start at different
// numbers (0, 0x10000, 0x30000, 0x40000) to give each list its own block of addresses.
std::string PublicAddress(uint32_t n) {
    return "20." + std::to_string(n >> 16 & 255) + "." + std::to_string(n >> 8 & 255) + "." +
           std::to_string(n & 255);
}

void MakeTree(const std::string& tree, int files) {
    for (int i = 0; i < files; ++i) {
        // The first hundred files fall into folders 0 to 99 in turn, so each folder exists before
        // its first file is written.
        if (i < Folders) std::filesystem::create_directories(tree + "/folder" + std::to_string(i));
        const std::string path = LibraryPath(tree, i);
        std::ofstream(path, std::ios::binary).close();
        // Growing an empty file sets its length without writing data, which is what keeps the tree
        // sparse.
        std::filesystem::resize_file(path, uintmax_t(LibrarySize(i)));
        // Has to follow the resize, which would set the write time to the present again.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
    }
}

void FillLibrary(const std::string& tree, int files) {
    Branches.shares->AddChild(new TShare(tree, true, false));
    for (int i = 0; i < files; ++i) {
        auto* file = new TSharedFile;
        file->SetFullPath(LibraryPath(tree, i));
        file->FileSize = LibrarySize(i);
        // Indexes begin at 1, so the highest one given is equal to files, the number stored in
        // NextIndex below.
        file->FileIndex = uint32_t(i + 1);
        file->SetHash(HashOf(uint32_t(i), 'L'));
        Branches.library->AddChild(file);
    }
    // In the order of the list, as files that came one by one stand in a real library.
    Branches.library->Sort();
    Branches.library->NextIndex = files;
}

void FillSearches() {
    // All searches go in before the first hit: OfferHit is called on the whole list and is not
    // told which search a hit is meant for.
    for (int s = 0; s < TSearchLst::MaxSearches; ++s) {
        auto* search = new TSearch;
        search->SetKeyWords(std::string(Topics[s]) + " live", "", "");
        Branches.searches->AddChild(search);
    }
    for (int s = 0; s < TSearchLst::MaxSearches; ++s)
        for (int r = 0; r < TSearch::MaxResults; ++r)
            for (int n = 0; n < ResultSources; ++n)
                Branches.searches->OfferHit(false, TopicName(s, r), "", 6346,
                                            PadAddress(PublicAddress(uint32_t(r * 64 + n))), r,
                                            TopicSize(s, r));
}

void FillDownloads() {
    for (int d = 0; d < Downloads; ++d) {
        auto* download = new TDownload;
        download->SetFileName(DownloadName(d));
        download->FileSize = DownloadSize(d);
        download->Hash = HashOf(uint32_t(d), 'D');
        download->Id = d + 1;
        for (int p = 0; p < PiecesPerDownload; ++p) {
            // Piece 3 starts at 6 * 1048576 = 6291456 and ends at 7340032, while piece 4 starts
            // only at 8388608: a whole piece is missing between them.
            const std::string piece =
                CacheDirectory() + ConfirmedName(download->CachePrefix(), 2 * p * PieceSize);
            std::ofstream(piece, std::ios::binary).close();
            std::filesystem::resize_file(piece, PieceSize);
        }
        for (int n = 0; n < TDownload::MaxNodes; ++n) {
            auto* source = new TDownload_Node;
            // Gives each download 256 addresses of its own: download 2, source 3 is 20.1.2.3. More
            // than 256 sources would run into the next download's addresses.
            source->Address = PadAddress(PublicAddress(uint32_t(0x10000 + d * 256 + n)));
            source->Port = 6346;
            source->FileIndex = n + 1;
            source->NodeFileName = DownloadName(d);
            download->AddChild(source);
        }
        Branches.downloads->AddChild(download);
    }
}

void FillNodeCache(double now) {
    // The searches' sources brought some already.
    for (int n = 0; Branches.nodes->ChildCount < TNodeLst::MaxNodes; ++n) {
        auto* node = new TNode;
        node->Address = ParseAddress(PublicAddress(uint32_t(0x30000 + n)), 6346);
        // First seen lies 10 to 16 units before now and last seen at most 99 / 24, about 4.1, so
        // no node is last seen before it was first seen. The remainders vary the entries without
        // random numbers.
        node->FirstSeen = now - 10 - n % 7;
        node->LastSeen = now - double(n % 100) / 24;
        node->SuccessCount = n % 5;
        node->SourceSightings = uint32_t(n % 13);
        Branches.nodes->AddChild(node);
    }
}

void FillRecentAndExcluded() {
    for (int i = 0; i < tRecentFileLst::MaxEntries; ++i) {
        const TAddressRecord holder = ParseAddress(PublicAddress(uint32_t(0x40000 + i)), 6346);
        // Name, hash and size all change with i, so no two entries describe the same file.
        Branches.recentFiles->AddRecentFile(false, "offered file " + std::to_string(i) + ".mp3",
                                            HashOf(uint32_t(i), 'R'), 0, holder, holder, 1, i,
                                            5000000 + i);
    }
    for (int e = 0; e < tExcludeFileLst::MaxEntries; ++e)
        Branches.excludedFiles->AddExcluded("excluded " + std::to_string(e) + ".mp3", 1000 + e, "");
}

// The node writes its own first data file; the lists go into it with the program's writer.
bool FillHome(const QString& home, const std::string& tree, int files) {
    {
        // The destructor at the end of this block stops the node, so it is gone before this
        // process writes into the same home.
        Node first(home, FullAddress);
        if (first.Start() < 0) return false;
    }
    ApplicationState = ApplicationStates::Running;
    // Must come before Now() is used below to date the cached nodes.
    SetNow(Clock::SystemNow());
    // A fixed seed repeats the same sequence of draws in each run. The peers draw from it later in
    // this process.
    Random::Seed(7);
    tDPTDataStructuur data(home.toStdString() + "/");
    FillLibrary(tree, files);
    FillSearches();
    FillDownloads();
    FillNodeCache(Now());
    FillRecentAndExcluded();
    // Prints what the lists really hold, not the bounds asked for, so a list that took fewer
    // entries shows up here.
    std::printf("full home: %d library files, %d searches with %d results, %d downloads with "
                "%d sources and %d cached pieces, %d nodes, %d recent files, %d excluded files\n",
                Branches.library->ChildCount, Branches.searches->ChildCount,
                Branches.searches->TotalResults(), Branches.downloads->ChildCount,
                Branches.downloads->FirstChild ? Branches.downloads->FirstChild->ChildCount : 0,
                PiecesPerDownload, Branches.nodes->ChildCount, Branches.recentFiles->ChildCount,
                Branches.excludedFiles->ChildCount);
    return data.Save();
}

// A Gnutella peer that connects to a node and, once the handshake is done, sends a query
// and two query hits every tick: results of the searches, sources of the downloads and
// files that only the recent files keep. It answers pings and reads whatever comes.
class Peer {
public:
    // Only opens the connection; the handshake waits for the first tick. The callbacks keep a
    // pointer to this object, so it must stay at one address, which main ensures by holding peers
    // through unique_ptr.
    Peer(const QString& node, int number) : number_(number) {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { Read(); });
        socket_.connectToHost(node, NodePort);
        QObject::connect(&tick_, &QTimer::timeout, [this] { Tick(); });
    }
    bool Ready() const { return phase_ == 2; }
    // Also sets off the handshake, because Tick writes the connect request. Ready can therefore
    // turn true only after Send(true).
    void Send(bool on) {
        if (on)
            tick_.start(TickMs);
        else
            tick_.stop();
    }
    int64_t Sent() const { return sent_; }

private:
    void Read() {
        const QByteArray data = socket_.readAll();
        in_.append(data.constData(), size_t(data.size()));
        if (phase_ == 0) {
            // Bytes that came before the request went out stay in the buffer.
            if (!sentConnect_) return;
            // The answer may arrive in several parts, so the handshake waits for the blank line
            // that ends the headers. Anything behind it is kept as the start of the descriptor
            // stream.
            const size_t end = in_.find("\r\n\r\n");
            if (end == std::string::npos) return;
            in_.erase(0, end + 4);
            socket_.write("GNUTELLA/0.6 200 OK\r\n\r\n");
            phase_ = 2;
        }
        size_t pos = 0;
        // Walks over the complete descriptors with pos and cuts them off the buffer once at the
        // end, instead of moving the rest of the buffer after each one.
        while (in_.size() - pos >= GnuHeaderSize) {
            const uint32_t length = ReadLe32(in_.data() + pos + GnuLengthOffset);
            // A descriptor whose payload is still on its way stays in the buffer until the next
            // read.
            if (in_.size() - pos < GnuHeaderSize + length) break;
            if (uint8_t(in_[pos + GnuTypeOffset]) == GnuPing) {
                // The pong repeats the ping's id, by which Gnutella ties an answer to its request.
                TGuid id;
                std::memcpy(id.data(), in_.data() + pos, id.size());
                Write(BuildDescriptor(id, GnuPong, 1, 0, BuildPongPayload(GnuPongInfo{})));
            }
            pos += GnuHeaderSize + length;
        }
        in_.erase(0, pos);
    }
    void Write(const std::string& bytes) {
        socket_.write(bytes.data(), qint64(bytes.size()));
        sent_ += int64_t(bytes.size());
    }
    void Tick() {
        // The first tick sends the request, and the following ones do nothing until Read has seen
        // the answer.
        if (!sentConnect_) {
            socket_.write("GNUTELLA CONNECT/0.6\r\nUser-Agent: bench\r\nX-Ultrapeer: True\r\n\r\n");
            sentConnect_ = true;
        }
        if (phase_ != 2) return;
        ++ticks_;
        // Asks for names such as "track 37", which the full node's library holds and the empty
        // node has no files for. The number wraps at 5000.
        Write(BuildDescriptor(NewGuid(), GnuQuery, 3, 0,
                              BuildQueryPayload("track " + std::to_string(ticks_ % 5000))));
        for (int h = 0; h < 2; ++h) {
            std::vector<std::string> names;
            std::vector<GnuHitFile> files;
            for (int r = 0; r < HitResults; ++r) {
                // Of ten draws on average three name a search result, two a download, and five a
                // file not seen before. All four numbers are drawn whatever the kind, so each
                // result uses up the same share of the random sequence.
                const uint32_t kind = Random::Below(10);
                const int s = int(Random::Below(TSearchLst::MaxSearches));
                const int result = int(Random::Below(TSearch::MaxResults));
                const int d = int(Random::Below(Downloads));
                if (kind < 3) {
                    names.push_back(TopicName(s, result));
                    files.push_back({uint32_t(result), uint32_t(TopicSize(s, result)), {}});
                } else if (kind < 5) {
                    names.push_back(DownloadName(d));
                    files.push_back({uint32_t(d), uint32_t(DownloadSize(d)), {}});
                } else {
                    // The number does not repeat within a peer: tick 4, second hit, result 3 gives
                    // 80 + 10 + 3 = 93. The peer number separates the peers of one node.
                    names.push_back("peer " + std::to_string(number_) + " file " +
                                    std::to_string(ticks_ * 20 + h * 10 + r) + ".ogg");
                    files.push_back({uint32_t(r), uint32_t(6000000 + ticks_), {}});
                }
            }
            // Done once names has stopped growing, because growth moves the strings and would
            // leave a name that merely refers to one dangling.
            for (size_t i = 0; i < files.size(); ++i)
                files[i].name = names[i];
            GnuIp ip{};
            const uint32_t host = 0x50000 + uint32_t(Random::Below(4000));
            ip = {20, uint8_t(host >> 16), uint8_t(host >> 8), uint8_t(host)};
            Write(BuildDescriptor(
                NewGuid(), GnuQueryHit, 3, 0,
                BuildQueryHitPayload(6346, ip, 500, files, NewGuid(), BuildHitTrailer({"BNCH"}))));
        }
    }

    QTcpSocket socket_;
    QTimer tick_;
    std::string in_;
    int number_ = 0;
    // 0 until the node's handshake answer is complete, 2 from then on.
    int phase_ = 0;
    bool sentConnect_ = false;
    int64_t ticks_ = 0;
    int64_t sent_ = 0;
};

struct Pair {
    double full = 0, empty = 0;
};

// CPU of both nodes over the same window, in percent of a core.
Pair CpuOver(const Node& full, const Node& empty, int seconds) {
    const double fullBefore = CpuSeconds(full.Pid());
    const double emptyBefore = CpuSeconds(empty.Pid());
    QElapsedTimer t;
    t.start();
    Pump(seconds * 1000);
    // Divides by the time that really passed, as Pump can overrun. 3 s of processor time in a
    // window of 20 s is 15 percent.
    const double wall = double(t.elapsed()) / 1000.0;
    return {100.0 * (CpuSeconds(full.Pid()) - fullBefore) / wall,
            100.0 * (CpuSeconds(empty.Pid()) - emptyBefore) / wall};
}

using Times = std::map<QString, double>;

Times ProcessTimes(const Node& node) {
    // Entries of the same name are added together. The values are running totals, so a window
    // needs two readings and their difference; a failed command leaves the map empty.
    Times times;
    for (const QJsonValue& item : Control(node.Home(), {"processes"}).value("items").toArray())
        times[item.toObject().value("name").toString()] +=
            item.toObject().value("totalMs").toDouble();
    return times;
}

double Descriptors(const Node& node) {
    // Also a running total, to be read before and after a window.
    const QJsonObject d = node.Status().value("descriptors").toObject();
    return d.value("queries").toDouble() + d.value("queryHits").toDouble();
}

void Figure(const std::string& name, double value, const char* unit, int decimals = 2) {
    std::printf("%s: %.*f %s\n", name.c_str(), decimals, value, unit);
    // Shows each figure at once even when the output goes to a pipe or file, as the whole run
    // takes minutes.
    std::fflush(stdout);
}

// Sorts its own copy, so the caller's runs keep their order. The list must not be empty; 410, 380
// and 395 give 395, and an even count gives the upper of the two middle values.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A process missing from a reading counts as 0, so one that first appears during the window is
// charged its whole total.
double Spent(const Times& before, const Times& after, const QString& name) {
    const auto was = before.find(name);
    const auto is = after.find(name);
    return (is == after.end() ? 0 : is->second) - (was == before.end() ? 0 : was->second);
}

// The processes that took the most time of the full node over the window, beside the same
// processes of the empty node.
void ProcessFigures(const char* phase, const Times& fullBefore, const Times& fullAfter,
                    const Times& emptyBefore, const Times& emptyAfter, int seconds, size_t shown) {
    // The time stands first in the pair so that sorting goes by time, and the reversed iterators
    // put the largest first.
    std::vector<std::pair<double, QString>> spent;
    for (const auto& entry : fullAfter)
        spent.emplace_back(Spent(fullBefore, fullAfter, entry.first), entry.first);
    std::sort(spent.rbegin(), spent.rend());
    for (size_t i = 0; i < spent.size() && i < shown; ++i) {
        const std::string name = spent[i].second.toStdString();
        Figure("process " + name + " " + phase + ", full node", spent[i].first / seconds, "ms/s");
        Figure("process " + name + " " + phase + ", empty node",
               Spent(emptyBefore, emptyAfter, spent[i].second) / seconds, "ms/s");
    }
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int files = 100000;
    int seconds = 20;
    // Reads options in pairs of name and value. An unknown name is skipped together with its
    // value, and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    }
    // Declared before the nodes so that it is destroyed after them: they stop before their homes
    // and the tree are deleted.
    QTemporaryDir dir;
    const std::string tree = dir.path().toStdString() + "/tree";
    MakeTree(tree, files);
    const QString fullHome = dir.path() + "/full";
    if (!FillHome(fullHome, tree, files)) {
        std::printf("cannot write the full home\n");
        return 1;
    }
    std::printf("data file: %.1f MB\n",
                double(QFile(fullHome + "/Vandrel.Dat").size()) / 1048576.0);

    Node empty(dir.path() + "/empty", EmptyAddress);
    Node full(fullHome, FullAddress);
    // Each node starts a few times (stopped in between); the last start goes on below.
    std::vector<double> emptyStarts, fullStarts;
    for (int run = 1; run <= StartRuns; ++run) {
        if (run > 1) {
            empty.Stop();
            full.Stop();
        }
        // The starts follow one another, so the two nodes do not compete during start-up work that
        // precedes the running state.
        emptyStarts.push_back(empty.Start());
        fullStarts.push_back(full.Start());
        if (emptyStarts.back() < 0 || fullStarts.back() < 0) {
            std::printf("a node did not start\n");
            return 1;
        }
        Figure("start-up until status answers, empty node, run " + std::to_string(run),
               emptyStarts.back(), "ms", 0);
        Figure("start-up until status answers, full node, run " + std::to_string(run),
               fullStarts.back(), "ms", 0);
    }
    Figure("start-up until status answers, empty node (median)", Median(emptyStarts), "ms", 0);
    Figure("start-up until status answers, full node (median)", Median(fullStarts), "ms", 0);
    // The start-up work on the library's files ends before the node is at rest.
    WaitFor([&] { return full.Status().value("filesWaitingForHash").toInt(1) == 0; }, 120000);
    // A missing count reads as 1 above, so a failed status call does not end the wait early. This
    // pause follows even when that wait ran out.
    Pump(15000);
    Figure("library files after start, full node",
           full.Status().value("counts").toObject().value("library").toDouble(), "files", 0);

    // The process readings enclose the CPU window, so the cost of answering these commands stays
    // out of the CPU figures.
    const Times fullRest = ProcessTimes(full);
    const Times emptyRest = ProcessTimes(empty);
    const Pair rest = CpuOver(full, empty, seconds);
    Figure("cpu at rest, empty node", rest.empty, "% of a core");
    Figure("cpu at rest, full node", rest.full, "% of a core");
    ProcessFigures("at rest", fullRest, ProcessTimes(full), emptyRest, ProcessTimes(empty), seconds,
                   5);

    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < Peers; ++i) {
        // Both nodes get peers with the same numbers and the same mix of traffic, so that the load
        // on them is comparable.
        peers.push_back(std::make_unique<Peer>(FullAddress, i));
        peers.push_back(std::make_unique<Peer>(EmptyAddress, i));
    }
    // Has to precede the wait below, since the handshake starts with the first tick.
    for (auto& peer : peers)
        peer->Send(true);
    if (!WaitFor(
            [&] {
                return std::all_of(peers.begin(), peers.end(), [](auto& p) { return p->Ready(); });
            },
            30000)) {
        std::printf("the peers did not connect\n");
        return 1;
    }
    // Read only after all peers are connected, so that the handshakes stay out of the window.
    const Times fullBefore = ProcessTimes(full);
    const Times emptyBefore = ProcessTimes(empty);
    const double fullDescriptors = Descriptors(full);
    const double emptyDescriptors = Descriptors(empty);
    const Pair work = CpuOver(full, empty, seconds);
    // Two peers send three descriptors in each of about 50 ticks a second, so roughly 300 per
    // second are offered to a node. The CPU ratio compares like with like only when both nodes
    // handle similar numbers.
    const double fullHandled = (Descriptors(full) - fullDescriptors) / seconds;
    const double emptyHandled = (Descriptors(empty) - emptyDescriptors) / seconds;
    const Times fullAfter = ProcessTimes(full);
    const Times emptyAfter = ProcessTimes(empty);
    for (auto& peer : peers)
        peer->Send(false);
    Figure("queries and hits handled per second, empty node", emptyHandled, "descriptors/s", 0);
    Figure("queries and hits handled per second, full node", fullHandled, "descriptors/s", 0);
    Figure("cpu while working, empty node", work.empty, "% of a core");
    Figure("cpu while working, full node", work.full, "% of a core");
    ProcessFigures("while working", fullBefore, fullAfter, emptyBefore, emptyAfter, seconds, 8);
    // Closes the connections first, so the nodes shut down without traffic.
    peers.clear();
    full.Stop();
    empty.Stop();
    // Gives 0 when no CPU time was measured for the empty node. 12 percent against 8 is 1.5. The
    // goal is only printed: the exit code is 0 whatever the ratio.
    const double ratio = work.empty > 0 ? work.full / work.empty : 0;
    std::printf("ratio: %.2f (goal 1.5: cpu while working, full node against the empty node "
                "under the same peers)\n",
                ratio);
    return 0;
}
