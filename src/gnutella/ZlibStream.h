#pragma once
// Streaming zlib (RFC 1950) in both directions: a peer that answers with
// "Content-Encoding: deflate" sends one zlib stream, and query routing patches travel
// compressed the same way.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct z_stream_s;

struct ZStreamDeleter {
    bool inflating = true;
    void operator()(z_stream_s* stream) const;
};
using ZStreamPtr = std::unique_ptr<z_stream_s, ZStreamDeleter>;

class ZlibInflater {
public:
    ZlibInflater();

    // Queues compressed bytes; ignored once Failed.
    void Feed(std::string_view compressed);
    // Appends at most maxOutput inflated bytes and returns how many. Less than maxOutput
    // means the queued input is used up (or the stream ended or failed); exactly
    // maxOutput means more may follow: call again. One call gives at most 1 GiB.
    std::size_t Inflate(std::string& out, std::size_t maxOutput);
    // Corrupt data, or bytes after the end of the stream.
    bool Failed() const { return failed_; }
    // The stream's end marker was reached.
    bool Finished() const { return finished_; }
    // Compressed bytes queued and not yet inflated.
    std::size_t PendingInput() const { return input_.size() - consumed_; }

private:
    ZStreamPtr stream_;
    std::string input_;
    std::size_t consumed_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

enum class ZlibFlush { None, Sync, Finish };

class ZlibDeflater {
public:
    ZlibDeflater();

    // Compresses and appends to out. Sync makes everything so far decodable at the
    // other end; Finish ends the stream, after which nothing more may be given.
    void Deflate(std::string_view data, std::string& out, ZlibFlush flush);

private:
    ZStreamPtr stream_;
};

// One complete zlib stream holding the data.
std::string ZlibCompress(std::string_view data);
