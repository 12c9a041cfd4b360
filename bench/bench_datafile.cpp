// Saves and loads a large tree through the field codec and compares the throughput with
// one buffered stream writing and reading the same number of bytes character by
// character. Usage: bench_datafile [--nodes N] [--dir DIRECTORY]
#include "core/Data.h"
#include "core/Globals.h"
#include "platform/Random.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// The loaders choose the type to create by these tags: the root accepts only FolderTag and a
// folder only EntryTag, so the two values must stay distinct.
constexpr uint8_t FolderTag = 1;
constexpr uint8_t EntryTag = 2;
// A folder with its entries makes 321 nodes, so the default of 321000 nodes gives exactly 1000
// folders, plus the root.
constexpr int EntriesPerFolder = 320;

// Date-times travel with 15 significant digits.
bool SameDate(double a, double b) {
    // The tolerance is relative: for a date near 40000 it is 4e-10 days, about 0.03 ms. Rounding
    // to 15 digits moves a value by at most 5e-15 of its size, so it stays within this bound.
    return std::fabs(a - b) <= std::fabs(a) * 1e-14;
}

// A leaf record: strings, integers, date-times and booleans.
struct BenchEntry : TData {
    std::string Name;
    std::string Path;
    int32_t Size = 0;
    uint32_t Hits = 0;
    double Seen = 0;
    double Added = 0;
    bool Shared = false;
    bool Verified = false;

    BenchEntry() {
        Persistent = true;
        Tag = EntryTag;
    }
    // The stream carries no field names here, so LoadFromFile has to read the same fields in the
    // same order and with the matching types. The base class is not called, because an entry has
    // no children.
    void SaveToFile(TextFile& f) override {
        WriteString(f, Name);
        WriteString(f, Path);
        WriteInteger(f, Size);
        WriteCardinal(f, Hits);
        WriteDateTime(f, Seen);
        WriteDateTime(f, Added);
        WriteBoolean(f, Shared);
        WriteBoolean(f, Verified);
    }
    void LoadFromFile(TextFile& f) override {
        Name = ReadString(f);
        Path = ReadString(f);
        Size = ReadInteger(f);
        Hits = ReadCardinal(f);
        Seen = ReadDateTime(f);
        Added = ReadDateTime(f);
        Shared = ReadBoolean(f);
        Verified = ReadBoolean(f);
    }
    // Added is compared exactly because BuildTree gives it whole days, which 15 digits hold
    // without loss; Seen has a fraction of a day and needs the tolerance.
    bool operator==(const BenchEntry& o) const {
        return Name == o.Name && Path == o.Path && Size == o.Size && Hits == o.Hits &&
               SameDate(Seen, o.Seen) && Added == o.Added && Shared == o.Shared &&
               Verified == o.Verified;
    }
    // Counts the characters in use, not the strings' spare capacity or the allocator's overhead,
    // so the memory figure in main is measured against the bare data.
    size_t DataBytes() const { return sizeof *this + Name.size() + Path.size(); }
};

struct BenchFolder : TData {
    std::string Name;
    double Created = 0;

    BenchFolder() {
        Persistent = true;
        Tag = FolderTag;
    }
    void SaveToFile(TextFile& f) override {
        WriteString(f, Name);
        WriteDateTime(f, Created);
        // The children follow the folder's own fields; LoadFromFile keeps the same order, reading
        // name and date before the base class brings in the entries through LoadChild.
        TData::SaveToFile(f);
    }
    void LoadFromFile(TextFile& f) override {
        Name = ReadString(f);
        Created = ReadDateTime(f);
        TData::LoadFromFile(f);
    }
    void LoadChild(TextFile& f, uint8_t tag) override {
        if (tag != EntryTag) return;
        auto* entry = new BenchEntry;
        // The entry joins the folder before its fields are read, so it stays reachable from the
        // tree if reading throws midway.
        AddChild(entry);
        entry->LoadFromFile(f);
    }
    size_t DataBytes() const { return sizeof *this + Name.size(); }
};

// The root has no fields of its own and uses the base class to save and load; it only has to say
// how a child folder is made.
struct BenchRoot : TData {
    void LoadChild(TextFile& f, uint8_t tag) override {
        if (tag != FolderTag) return;
        auto* folder = new BenchFolder;
        AddChild(folder);
        folder->LoadFromFile(f);
    }
};

// Source of all sample values. Each call draws from the one generator, so adding, removing or
// reordering calls in BuildTree changes every value after that point.
class Content {
public:
    explicit Content(uint64_t seed) : random_(seed) {}
    // Gives 0 to n - 1, so n must be at least 1.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    std::string Text(int minimum, int maximum) {
        std::string text(size_t(minimum + Below(maximum - minimum + 1)), ' ');
        for (auto& c : text) {
            // Out of 100 draws about 80 give a letter, 10 a space, 7 a digit and 3 a byte from 128
            // to 255: r = 85 is a space, 95 a digit, 98 a high byte. The codec thus also meets
            // bytes outside ASCII.
            const int r = Below(100);
            c = r < 80   ? char('a' + Below(26))
                : r < 90 ? ' '
                : r < 97 ? char('0' + Below(10))
                         : char(128 + Below(128));
        }
        return text;
    }
    double Date() { return 36526.0 + Below(10000) + Below(86400) / 86400.0; }

private:
    std::mt19937_64 random_;
};

void BuildTree(BenchRoot& root, int nodes) {
    Content content(42);
    // The division rounds down and at least one folder is made: 1000 nodes give 3 folders and 964
    // nodes with the root, while 100 nodes still give one full folder, 322 nodes in all.
    const int folders = std::max(1, nodes / (EntriesPerFolder + 1));
    for (int i = 0; i < folders; ++i) {
        auto* folder = new BenchFolder;
        folder->Name = "Folder " + content.Text(5, 30);
        folder->Created = content.Date();
        root.AddChild(folder);
        for (int j = 0; j < EntriesPerFolder; ++j) {
            auto* entry = new BenchEntry;
            entry->Name = content.Text(12, 60) + ".mp3";
            entry->Path = "/home/user/Share/" + folder->Name + "/" + content.Text(10, 50);
            // Every seventh entry is shifted down to the range -1000000000 to 999999999, so
            // negative sizes occur too; the others stay below 2000000000, which fits int32_t.
            entry->Size = content.Below(2000000000) - (j % 7 == 0 ? 1000000000 : 0);
            // The largest product is 3221225469, which fits uint32_t but lies above the int32_t
            // range, so the unsigned field is tested with values a signed one could not hold.
            entry->Hits = uint32_t(content.Below(1 << 30)) * 3u;
            entry->Seen = content.Date();
            entry->Added = double(int(content.Date()));
            entry->Shared = content.Below(2) == 1;
            entry->Verified = content.Below(3) == 0;
            folder->AddChild(entry);
        }
    }
}

// The casts rely on the fixed shape of the tree: folders directly under the root, entries directly
// under folders.
size_t TreeDataBytes(const TData& root) {
    size_t bytes = sizeof root;
    for (TData* f = root.FirstChild; f; f = f->Next) {
        bytes += static_cast<BenchFolder*>(f)->DataBytes();
        for (TData* e = f->FirstChild; e; e = e->Next)
            bytes += static_cast<BenchEntry*>(e)->DataBytes();
    }
    return bytes;
}

size_t CountNodes(const TData& node) {
    size_t count = 1;
    for (TData* c = node.FirstChild; c; c = c->Next)
        count += CountNodes(*c);
    return count;
}

bool SameTree(const TData& a, const TData& b) {
    if (a.ChildCount != b.ChildCount) return false;
    // Only the first list is tested for its end: the equal child counts checked before guarantee
    // that the second is as long. The same holds for the entries below.
    for (TData *fa = a.FirstChild, *fb = b.FirstChild; fa; fa = fa->Next, fb = fb->Next) {
        const auto& x = *static_cast<BenchFolder*>(fa);
        const auto& y = *static_cast<BenchFolder*>(fb);
        if (x.Name != y.Name || !SameDate(x.Created, y.Created) || x.ChildCount != y.ChildCount)
            return false;
        for (TData *ea = x.FirstChild, *eb = y.FirstChild; ea; ea = ea->Next, eb = eb->Next)
            if (!(*static_cast<BenchEntry*>(ea) == *static_cast<BenchEntry*>(eb))) return false;
    }
    return true;
}

void Save(BenchRoot& root, const std::string& path) {
    TextFile f;
    f.OpenWrite(path);
    // The version byte and the key come first and in plain form, because Load needs both before it
    // can read the tree.
    TBaseData::WriteRawByte(f, 6);
    TBaseData::WritePlainString(f, TBaseData::NewKey());
    root.SaveToFile(f);
    f.Close();
}

void Load(BenchRoot& root, const std::string& path) {
    TextFile f;
    f.OpenRead(path);
    if (TBaseData::ReadRawByte(f) != 6) throw DataFileError("version");
    // The key must be set before the tree is read, since the fields were written under the key
    // that this save drew.
    TBaseData::SetKey(TBaseData::ReadPlainString(f));
    root.LoadFromFile(f);
    f.Close();
}

// The baseline: one buffered stream, byte by byte, synced like the data file.
void PlainWrite(const std::string& path, size_t bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    // i * 131 repeats every 256 bytes, and i >> 9 shifts the pattern by one every 512: byte 0 is
    // 0, byte 1 is 131, byte 512 is 1.
    for (size_t i = 0; i < bytes; ++i)
        putc_unlocked(int(uint8_t(i * 131 + (i >> 9))), f);
    // The order matters: fflush hands the buffer to the kernel, and only then can fsync bring all
    // of it to the disk.
    if (std::fflush(f) != 0 || ::fsync(fileno(f)) != 0 || std::fclose(f) != 0)
        throw std::runtime_error("write error");
}

uint64_t PlainRead(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    uint64_t sum = 0;
    for (int c; (c = getc_unlocked(f)) != EOF;)
        sum += uint64_t(c);
    std::fclose(f);
    return sum;
}

size_t FileSize(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return size_t(f.tellg());
}

// Kilobytes from /proc/self/status: VmRSS now, VmHWM the peak since the last reset.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    // The colon test makes the whole field name match, not just its start. atol skips the blanks
    // after it and stops before the unit; -1 means that no line matched.
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

bool ResetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The flush makes the kernel's answer visible in the stream state, so a refused reset returns
    // false.
    clear.flush();
    return bool(clear);
}

template <typename F> double Seconds(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Figure(const char* name, double value, const char* unit, int decimals = 1) {
    std::printf("%s: %.*f %s\n", name, decimals, value, unit);
}

} // namespace

int main(int argc, char** argv) {
    int nodes = 321000;
    std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    // Options are read in pairs: an unknown name is skipped with its value, and a last option
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--nodes") == 0)
            nodes = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0)
            dir = argv[i + 1];
    }
    const std::string stem = dir + "/vandrel-bench-" + std::to_string(::getpid());
    const std::string dataPath = stem + ".dat";
    const std::string plainPath = stem + ".plain";
    Random::Seed(1);
    constexpr int Rounds = 5;

    try {
        BenchRoot tree;
        BuildTree(tree, nodes);
        // Best rate of each kind over the rounds, in MB of that round's file per second
        // (every save draws a new key, so the file size varies a little).
        double save = 0, load = 0, plainWrite = 0, plainRead = 0;
        long rssGrowthKb = 0, peakGrowthKb = 0;
        bool peakMeasured = false, equal = true;
        double mb = 0;
        size_t loadedData = 0;
        for (int round = 0; round < Rounds; ++round) {
            const double saveSeconds = Seconds([&] { Save(tree, dataPath); });
            const size_t bytes = FileSize(dataPath);
            mb = double(bytes) / 1e6;
            // The best round counts, so one slowed by other work on the machine does not lower the
            // result.
            save = std::max(save, mb / saveSeconds);
            plainWrite = std::max(plainWrite, mb / Seconds([&] { PlainWrite(plainPath, bytes); }));
            uint64_t sum = 0;
            plainRead = std::max(plainRead, mb / Seconds([&] { sum = PlainRead(plainPath); }));
            if (sum == 0) return 1;

            auto* loaded = new BenchRoot;
            // Taken after the root is allocated and just before loading, so the growth covers the
            // loaded tree and the loader's working memory.
            const long rssBefore = StatusKb("VmRSS");
            // Memory is measured in the first round only: later loads can reuse what the allocator
            // kept from a deleted tree and would show too little growth.
            const bool reset = round == 0 && ResetPeakRss();
            load = std::max(load, mb / Seconds([&] { Load(*loaded, dataPath); }));
            if (round == 0) {
                rssGrowthKb = StatusKb("VmRSS") - rssBefore;
                peakMeasured = reset;
                if (reset) peakGrowthKb = StatusKb("VmHWM") - rssBefore;
                loadedData = TreeDataBytes(*loaded);
            }
            // Once a round differs, equal stays false and later trees are no longer compared. The
            // comparison is outside the timed load.
            equal = equal && SameTree(tree, *loaded);
            delete loaded;
        }
        std::remove(dataPath.c_str());
        std::remove(plainPath.c_str());
        if (!equal) {
            std::fprintf(stderr, "the loaded tree differs from the saved one\n");
            return 1;
        }

        const double saveRatio = save / plainWrite;
        const double loadRatio = load / plainRead;
        Figure("nodes", double(CountNodes(tree)), "nodes", 0);
        Figure("data file", mb, "MB");
        Figure("save", save, "MB/s");
        Figure("load", load, "MB/s");
        Figure("plain stream write", plainWrite, "MB/s");
        Figure("plain stream read", plainRead, "MB/s");
        Figure("save ratio", saveRatio, "x", 2);
        Figure("load ratio", loadRatio, "x", 2);
        Figure("tree data", double(loadedData) / 1e6, "MB");
        Figure("load rss growth", double(rssGrowthKb) / 1e3, "MB");
        // Without a reset, VmHWM could still hold an earlier peak, such as one from building the
        // tree, so these two figures are left out.
        if (peakMeasured) {
            Figure("load peak rss growth", double(peakGrowthKb) / 1e3, "MB");
            Figure("load peak memory per tree data",
                   double(peakGrowthKb) * 1e3 / double(loadedData), "x (goal 3)");
        }
        // The slower direction decides: a save ratio of 0.40 and a load ratio of 0.30 print 0.30.
        // Missing the goal does not change the exit code.
        std::printf("ratio: %.2f (goal 0.25)\n", std::min(saveRatio, loadRatio));
    } catch (const std::exception& e) {
        std::remove(dataPath.c_str());
        std::remove(plainPath.c_str());
        std::fprintf(stderr, "bench_datafile: %s\n", e.what());
        return 1;
    }
    return 0;
}
