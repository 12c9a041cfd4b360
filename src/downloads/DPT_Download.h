#pragma once
// The download driver: admits new downloads, decides which source gets which connection,
// counts the bytes, takes the report of every ended connection, notices when a file is
// complete, looks for more sources and removes cancelled downloads. Its state lives in the
// download nodes, the range lists, the cache files and the connections.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TDownload;
class TDownload_Node;

// One node that announced the file of a search result.
struct DownloadSource {
    std::string address; // padded form
    int32_t port = 0;
    int32_t fileIndex = 0;
    bool announced = false;
    std::string nodeFileName;
    std::string hash = {}; // the SHA-1 the node announced, if any
};

// What a search result hands over to become a download.
struct DownloadRequest {
    std::string fileName;
    int32_t fileSize = 0;
    std::string hash;
    std::string directory; // the search's save directory; empty: the default one
    std::vector<DownloadSource> sources;
};

class tDPTDownload {
public:
    static constexpr int MaxDownloads = 150;
    // A run starts at most this many block fetches and probes for one download.
    static constexpr int BlockBudget = 8;
    static constexpr int ProbeBudget = 3;
    // With more connections than this no new one is started for a download.
    static constexpr size_t ConnectionLimit = 64;

    // Sets the program-wide DPTDownload.
    tDPTDownload();
    ~tDPTDownload();
    tDPTDownload(const tDPTDownload&) = delete;
    tDPTDownload& operator=(const tDPTDownload&) = delete;

    // A download from a search result: the file with a library index reserved, and the
    // sources whose addresses pass the IP validation. None when the list is full (after the
    // Error dialog).
    TDownload* StartDownloadFromResult(const DownloadRequest& request);

    // Appends the download (taking it) or, while running with the list full, shows the Error
    // dialog and refuses (false: the caller still owns it).
    bool AddDownload(TDownload* download);
    void StartConnections(TDownload& download);
    void StartBlockFetch(TDownload_Node& source);
    void StartProbe(TDownload_Node& source);
    // Body bytes that a connection received.
    void AccountBytes(TDownload_Node& source, int32_t bytes);
    // A block connection whose piece is complete may go on at start when the range there is
    // missing and no other connection fetches it: marks it as being fetched and gives its end
    // and temporary file.
    bool ClaimNextPiece(TDownload_Node& source, int32_t start, int32_t& end, std::string& tempFile);
    // A complete piece of a connection that goes on: merged as if the connection had ended.
    void PieceFetched(TDownload_Node& source, int32_t rangeStart, int32_t bytesWritten,
                      int64_t fileSize, const std::string& tempFile, int32_t rangeEnd);
    // True when every byte is present; the first time, the download starts finishing.
    bool CheckComplete(TDownload& download);
    // The report of an ended connection; may free the source.
    void ConnectionEnded(TDownload_Node& source, int32_t rangeStart, bool notFound,
                         int32_t bytesWritten, int64_t fileSize, const std::string& tempFile,
                         int32_t rangeEnd);
    // The address verdict of the source, taken again when ten minutes old.
    bool CheckAddress(TDownload_Node& source);
    void SetCancelling(TDownload& download);
    // Downloads whose speed is above 0.
    int ActiveCount() const;
    // "DownloadSearch": a query for more sources of one download picked at random; false
    // when none was due.
    bool SearchSources();
    // "CancelDownloads": frees cancelled downloads without busy sources, with their files;
    // false when there was none.
    bool RemoveCancelled();
    // Start-up: deletes the cache files that belong to no download, the empty ones and the
    // temporaries.
    void CleanCacheAtStart();

    // When every missing range is being fetched, a new block may take the far half of what
    // a connection still has to fetch, when that half is at least this long. A new block
    // needs up to about 40 ms from the driver's run to the source's first byte; a connection
    // from a source at 20-25 MB/s fetches up to 1 MB meanwhile, so a shorter half comes
    // sooner on the running connection, and the split would cost a connection for nothing.
    static constexpr int32_t SmallestSplit = 1048576;

private:
    // The next number of the list for a download that has none (-1).
    static void AssignId(TDownload& download);
    // The far half of the longest rest that a block connection of the download still has
    // to fetch; that connection then ends where the half begins. False when none is long
    // enough.
    static bool SplitLongestFetch(TDownload& download, int32_t& start, int32_t& end);
};

// The program's download driver; none before start-up creates it.
extern tDPTDownload* DPTDownload;
