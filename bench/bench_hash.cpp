// Hashing a library of 1 GB in the background of a real headless node, against sha1sum on
// the same files in the same run, and how quickly the node answers its control socket while
// it hashes against while it idles. Usage: bench_hash [--files N] [--megabytes M]
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {
// Times a headless node hashing a generated library and compares it with sha1sum over the same
// files. main writes the files and takes the sha1sum baseline, then starts the node, polls
// "status" while it is idle, and shares the library. From then on it alternates "status" round
// trips with library listings until each expected file has a hash. The node's hashes are checked
// against sha1sum's, converted from hex to base32, and figures are printed only when all of them
// match.
struct Options {
    int files = 16;
    int megabytes = 64; // per file
};

// Arguments are read in pairs, so a flag without a value at the end is ignored, as is an unknown
// flag together with its value. A value that is not a number becomes 0 and is raised to 1.
Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0)
            options.files = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--megabytes") == 0)
            options.megabytes = std::max(1, std::atoi(argv[i + 1]));
    }
    return options;
}

// Files of pseudo-random bytes, each different from the others.
bool WriteLibrary(const QString& dir, const Options& options) {
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(11);
    random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
    for (int f = 0; f < options.files; ++f) {
        QFile file(dir + QString("/sample %1.bin").arg(f, 3, 10, QChar('0')));
        if (!file.open(QIODevice::WriteOnly)) return false;
        for (int m = 0; m < options.megabytes; ++m) {
            // The file index fills the high half and the block index the low half: file 2, block 3
            // gives 0x0000000200000003. Only these 8 bytes change between blocks, which is enough
            // to give each file its own digest without generating new random data.
            const quint64 mark = quint64(f) << 32 | quint64(m);
            std::memcpy(chunk.data(), &mark, sizeof mark);
            if (file.write(chunk) != chunk.size()) return false;
        }
    }
    return true;
}

// sha1sum's digests by file name, hex.
std::map<QString, QByteArray> Sha1sum(const QString& dir, const QStringList& names) {
    QProcess sha1sum;
    sha1sum.setWorkingDirectory(dir);
    sha1sum.start("sha1sum", names);
    sha1sum.waitForFinished(-1);
    std::map<QString, QByteArray> digests;
    // A line holds 40 hex digits, two separator characters and then the name from offset 42. The
    // size test drops the empty piece after the last newline.
    for (const QByteArray& line : sha1sum.readAllStandardOutput().split('\n'))
        if (line.size() > 42) digests[QString::fromUtf8(line.mid(42))] = line.left(40);
    return digests;
}

// Bits are taken from the top in groups of five. The byte ff gives 31, '7', and the three bits
// left are padded on the right to 28, '4', so the text is "74". A SHA-1 digest has 160 bits and
// makes exactly 32 characters with nothing left over.
QByteArray Base32OfHex(const QByteArray& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray text;
    quint32 buffer = 0;
    int bits = 0;
    for (char c : bytes) {
        // Used bits are never cleared: at most 4 wait before a byte is added, so 12 matter at a
        // time, and the mask with 31 hides the older ones.
        buffer = (buffer << 8) | quint8(c);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text += alphabet[(buffer >> bits) & 31];
        }
    }
    if (bits > 0) text += alphabet[(buffer << (5 - bits)) & 31];
    return text;
}

// One line of the control protocol on a kept connection; the answer, or none.
class Control {
public:
    explicit Control(const QString& home) { socket_.connectToServer(home + "/Vandrel.ctl"); }
    bool Connected() { return socket_.waitForConnected(5000); }

    // An answer may arrive in several pieces, so reading goes on until the newline. An empty
    // object means a timeout or an answer that is not a JSON object.
    QJsonObject Command(const QByteArray& line) {
        socket_.write(line + "\n");
        socket_.waitForBytesWritten(5000);
        QByteArray answer;
        while (!answer.endsWith('\n')) {
            if (!socket_.waitForReadyRead(10000)) return {};
            answer += socket_.readAll();
        }
        return QJsonDocument::fromJson(answer).object();
    }

private:
    QLocalSocket socket_;
};

bool WaitForControl(const QString& home) {
    for (int i = 0; i < 400; ++i) {
        // Each try opens a new connection, since the node may not have created its socket yet.
        Control control(home);
        if (control.Connected() && !control.Command("status").isEmpty()) return true;
        QThread::msleep(25);
    }
    return false;
}

struct Latency {
    std::vector<double> ms;
    void Add(double value) { ms.push_back(value); }
    // Sorts the samples in place, so it cannot be const. For an even count it takes the upper
    // middle: 1, 2, 3, 4 gives 3.
    double Median() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Round trips of "status" for a while, one every 10 ms.
Latency Probe(Control& control, int milliseconds) {
    Latency latency;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < milliseconds) {
        QElapsedTimer one;
        one.start();
        if (control.Command("status").isEmpty()) break;
        latency.Add(double(one.nsecsElapsed()) / 1e6);
        QThread::msleep(10);
    }
    return latency;
}

// The library's hashes by file name.
std::map<QString, QByteArray> LibraryHashes(Control& control) {
    std::map<QString, QByteArray> hashes;
    for (const QJsonValue& v : control.Command("library").value("items").toArray()) {
        const QJsonObject file = v.toObject();
        // A file that has no hash yet gets an empty value here, which main takes as not finished.
        hashes[file.value("fileName").toString()] = file.value("hash").toString().toUtf8();
    }
    return hashes;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Options options = ParseOptions(argc, argv);
    QTemporaryDir dir;
    const QString library = dir.path() + "/library";
    const QString home = dir.path() + "/home";
    QDir().mkpath(library);
    if (!WriteLibrary(library, options)) {
        std::fprintf(stderr, "cannot write the library\n");
        return 1;
    }
    const QStringList names = QDir(library).entryList(QDir::Files, QDir::Name);
    const double megabytes = double(options.files) * options.megabytes;

    // The baseline, its files in the page cache like the node's will be.
    Sha1sum(library, names);
    QElapsedTimer t;
    t.start();
    // Only this second run is timed; the one before it brings the files into the page cache.
    const std::map<QString, QByteArray> expected = Sha1sum(library, names);
    const double sha1sumSeconds = double(t.nsecsElapsed()) / 1e9;

    QProcess node;
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start(VANDREL_BINARY,
               {"--headless", "--home", home, "--port", "16346", "--bind", "127.0.0.31"});
    if (!WaitForControl(home)) {
        std::fprintf(stderr, "the node does not answer\n");
        return 1;
    }
    Control control(home);
    control.Connected();
    // Settled after its start: the idle figure.
    QThread::msleep(1000);
    Latency idle = Probe(control, 3000);

    const QByteArray add =
        QJsonDocument(QJsonArray{"add-share", library}).toJson(QJsonDocument::Compact);
    // The clock starts before the share is added, so the node's time also covers finding the files
    // and the polling below.
    t.restart();
    control.Command(add);
    Control prober(home);
    prober.Connected();
    Latency busy;
    std::map<QString, QByteArray> hashes;
    bool done = false;
    while (!done && t.elapsed() < 600000) {
        QElapsedTimer one;
        one.start();
        if (prober.Command("status").isEmpty()) break;
        busy.Add(double(one.nsecsElapsed()) / 1e6);
        hashes = LibraryHashes(control);
        // all_of is true for an empty map, so the size comparison is what keeps the loop going
        // before the files are listed.
        done = hashes.size() == expected.size() &&
               std::all_of(hashes.begin(), hashes.end(),
                           [](const auto& entry) { return !entry.second.isEmpty(); });
        QThread::msleep(10);
    }
    const double nodeSeconds = double(t.nsecsElapsed()) / 1e9;
    int wrong = 0;
    // A file missing from the node's answer reads as an empty hash here and so counts as wrong.
    for (const auto& [name, hex] : expected)
        wrong += hashes[name] != Base32OfHex(hex);
    // The node is stopped before the result is judged, so a failed run also ends it.
    control.Command("quit");
    node.waitForFinished(30000);
    if (!done || wrong > 0) {
        std::fprintf(stderr, "the node hashed %zu files, %d of them wrong\n", hashes.size(), wrong);
        return 1;
    }

    // For example, 1024 MB in 2 s is 512 MB/s for sha1sum; a node that needs 2.5 s reaches about
    // 410 MB/s, a ratio of 0.80.
    const double sha1sumRate = megabytes / sha1sumSeconds;
    const double nodeRate = megabytes / nodeSeconds;
    std::printf("library: %d files, %.0f MB\n", options.files, megabytes);
    std::printf("sha1sum: %.0f MB/s\n", sha1sumRate);
    std::printf("node hashing in the background: %.0f MB/s\n", nodeRate);
    std::printf("control round trip idle, median: %.2f ms\n", idle.Median());
    std::printf("control round trip idle, max: %.2f ms\n", idle.Max());
    std::printf("control round trip while hashing, median: %.2f ms\n", busy.Median());
    std::printf("control round trip while hashing, max: %.2f ms\n", busy.Max());
    std::printf("ratio: %.2f (goal 0.7: the node's hashing against sha1sum)\n",
                nodeRate / sha1sumRate);
    return 0;
}
