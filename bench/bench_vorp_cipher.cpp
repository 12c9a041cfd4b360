// The frame cipher against a plain byte copy loop over the same frames in the same run, and
// the frames that "VORPProcessMsg" handles per second: file announcements deciphered and
// offered to the recent files. Usage: bench_vorp_cipher [--megabytes N]
#include "core/Branches.h"
#include "core/Format.h"
#include "platform/Random.h"
#include "sharing/RecentFileLst.h"
#include "vorp/VORPMessageLst.h"
#include "vorp/VORPProtocolLst.h"
#include "vorp/VorpFrames.h"
#include "vorp/VorpKeyTable.h"
#include "vorp/VorpProtocol.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The baseline: the same bytes through the same buffer, one at a time.
__attribute__((noinline)) void CopyBytes(uint8_t* to, const uint8_t* from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        to[i] = from[i];
}
} // namespace

int main(int argc, char** argv) {
    // The loop below stops one short of the end, so a trailing --megabytes without a value is
    // ignored and 200 stays. When the option is repeated, the last value counts.
    int megabytes = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::atoi(argv[i + 1]);
    if (!VorpKeyTable::Load(std::string(VANDREL_DATA_DIR) + "/vorp-keys.txt")) {
        std::fprintf(stderr, "no key table\n");
        return 1;
    }
    Random::Seed(7);
    TVORPProtocol2 protocol;
    constexpr uint16_t Frame = 4152;
    std::vector<uint8_t> plain(Frame);
    for (auto& b : plain)
        b = uint8_t(Random::Below(256));
    // Rounds down to whole frames: 200 MB is 209715200 bytes, which gives 50509 frames of 4152.
    const std::size_t frames = std::size_t(megabytes) * 1024 * 1024 / Frame;

    // Best of three for each, alternating, so that neither pays for a warm-up alone.
    double cipherBest = 1e9, copyBest = 1e9;
    // Takes one byte from each finished frame and is printed at the end, so the output depends on
    // the work of both loops.
    unsigned checksum = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        for (std::size_t f = 0; f < frames; ++f) {
            // Each pass starts from the same plain bytes, because the frame is enciphered in
            // place. The copy loop below makes the same memcpy, so both times include it.
            std::memcpy(VorpFrameBuffer.data(), plain.data(), Frame);
            // The header comes first, as the byte it returns is an input of EncryptBody.
            const uint8_t k = protocol.BuildHeader(91, Frame);
            protocol.EncryptBody(k, Frame);
            checksum += VorpFrameBuffer[Frame - 1];
        }
        cipherBest = std::min(cipherBest, Seconds(Clock::now() - start));
        start = Clock::now();
        for (std::size_t f = 0; f < frames; ++f) {
            std::memcpy(VorpFrameBuffer.data(), plain.data(), Frame);
            CopyBytes(VorpFrameBuffer.data() + 4, plain.data() + 4, Frame - 4);
            checksum += VorpFrameBuffer[Frame - 1];
        }
        copyBest = std::min(copyBest, Seconds(Clock::now() - start));
    }
    // Counts the 4148 bytes of each frame after its first 4, the part that CopyBytes handles:
    // 50509 frames make about 199.8 MB. Both rates use this figure, so their ratio depends on the
    // times alone.
    const double mb = double(frames) * (Frame - 4) / (1024.0 * 1024.0);
    const double cipherRate = mb / cipherBest;
    const double copyRate = mb / copyBest;

    // Frames through the queue: announcements of distinct files, as a busy overlay brings.
    Branches.vorpProtocols = new TVORPProtocolLst;
    // The batches below reach the protocol list and the queue through Branches, so these must be
    // set before the first FindVersion and Enqueue.
    Branches.vorpMessages = new TVORPMessageLst;
    Branches.recentFiles = new tRecentFileLst;
    const int messages = 200000;
    double handled = 0, queueSeconds = 0;
    // 200 batches of 1000: each is built and enciphered off the clock, then drained on it, so
    // queueSeconds holds only the handling.
    for (int batch = 0; batch < messages / 1000; ++batch) {
        for (int i = 0; i < 1000; ++i) {
            VorpAnnouncement a;
            a.holder = ParseAddress("10.0." + std::to_string(batch % 200) + ".1", 6346);
            a.size = 3000000 + i;
            a.index = i;
            // Runs through the hop counts 0 to 10.
            a.hops = uint8_t(i % 11);
            a.name = "artist " + std::to_string(batch) + " - title " + std::to_string(i) + ".mp3";
            const uint16_t total = WriteAnnouncementFrame(VorpFrameBuffer.data(), 91, 2, a);
            protocol.EncryptBody(protocol.BuildHeader(91, total), total);
            auto* message = new TVORPMessage;
            // The next announcement overwrites VorpFrameBuffer, so a waiting message needs the
            // bytes in its own Frame.
            message->Frame.assign(reinterpret_cast<const char*>(VorpFrameBuffer.data()), total);
            message->Protocol = Branches.vorpProtocols->FindVersion(2);
            Branches.vorpMessages->Enqueue(message);
        }
        const auto start = Clock::now();
        // Runs until ProcessNext reports nothing more, so the next batch begins after this one is
        // drained.
        while (Branches.vorpMessages->ProcessNext())
            ++handled;
        queueSeconds += Seconds(Clock::now() - start);
    }

    std::printf("figure: cipher throughput: %.1f MB/s\n", cipherRate);
    std::printf("figure: byte copy loop: %.1f MB/s\n", copyRate);
    std::printf("figure: frames handled by VORPProcessMsg: %.0f frames/s\n",
                handled / queueSeconds);
    std::printf("figure: recent files kept: %d\n", Branches.recentFiles->ChildCount);
    std::printf("figure: checksum: %u\n", checksum & 0xff);
    std::printf("ratio: %.2f (goal 0.3)\n", cipherRate / copyRate);
    return 0;
}
