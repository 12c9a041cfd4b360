#pragma once
// The queue of unconfirmed pieces (".VCV" files). Each waits until a second, trusted source
// has sent 1024 bytes from a random place inside it that are equal byte for byte; a piece
// that starts the file, or whose supplier is the only trusted source, is taken as it is.
#include <cstdint>
#include <string>
#include <vector>

class tBlocksVerify {
public:
    // Sets the program-wide BlocksVerify.
    tBlocksVerify();
    ~tBlocksVerify();
    tBlocksVerify(const tBlocksVerify&) = delete;
    tBlocksVerify& operator=(const tBlocksVerify&) = delete;

    // File names of the pieces waiting; may hold duplicates. Compared without regard to
    // letter case; the names keep the case they have on disk.
    std::vector<std::string> PendingPieces;
    int32_t VerifyCursor = 0;

    // Start-up: every ".VCV" file of the cache directory with a size above 0.
    void QueueCachedPieces();
    // A new unconfirmed piece (a name or a path). A piece at offset 0 is confirmed at once.
    void EnqueuePiece(const std::string& piece);
    // The piece becomes a confirmed ".VCF" and its range confirmed.
    void AcceptPiece(const std::string& piece);
    // The piece is deleted and its range missing again; its supplier is untested again and
    // reported for a bad block.
    void RejectPiece(const std::string& piece);
    // A download goes: its pieces leave the queue.
    void ForgetDownload(const std::string& prefix);
    // One run of "VerifyBlocks": the next entry, from the last to the first and round again.
    void VerifyNext();

private:
    void RemovePending(const std::string& name);
};

// The program's verification queue; none before start-up creates it.
extern tBlocksVerify* BlocksVerify;
