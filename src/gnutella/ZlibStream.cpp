/*
 * Wraps zlib's inflate and deflate for data that arrives and leaves in pieces. On the way in, Feed
 * queues compressed bytes and Inflate turns them into bounded amounts of output, remembering how
 * far the queue is used. On the way out, Deflate consumes its whole input in one call, and
 * ZlibCompress uses it to make a complete stream.
 */
#include "gnutella/ZlibStream.h"

#include <algorithm>
#include <stdexcept>
#include <zlib.h>

namespace {
constexpr std::size_t DeflateChunk = 16384;
// zlib counts in 32 bits; larger requests are served in several calls.
constexpr std::size_t MaxInflateCall = std::size_t(1) << 30;

Bytef* InputPointer(const char* data) {
    return reinterpret_cast<Bytef*>(const_cast<char*>(data));
}
} // namespace

// Also runs when a constructor below throws after a failed init; the End functions then just
// return an error for a stream without state, and the memory is still freed.
void ZStreamDeleter::operator()(z_stream_s* stream) const {
    if (inflating)
        inflateEnd(stream);
    else
        deflateEnd(stream);
    delete stream;
}

ZlibInflater::ZlibInflater() : stream_(new z_stream_s{}, ZStreamDeleter{true}) {
    if (inflateInit(stream_.get()) != Z_OK) throw std::runtime_error("inflateInit failed");
}

void ZlibInflater::Feed(std::string_view compressed) {
    if (failed_ || compressed.empty()) return;
    // Bytes already inflated are dropped here, so consumed_ restarts at 0 together with the
    // shortened queue.
    input_.erase(0, consumed_);
    consumed_ = 0;
    input_.append(compressed);
}

std::size_t ZlibInflater::Inflate(std::string& out, std::size_t maxOutput) {
    maxOutput = std::min(maxOutput, MaxInflateCall);
    if (failed_ || maxOutput == 0) return 0;
    if (finished_) {
        // Once the stream has ended, bytes fed later turn the finished state into a failure.
        failed_ = PendingInput() > 0;
        return 0;
    }
    const std::size_t start = out.size();
    out.resize(start + maxOutput);
    z_stream_s& z = *stream_;
    // The pointers are set anew on each call because input_ and out may have moved their storage
    // since the last one.
    z.next_in = InputPointer(input_.data() + consumed_);
    z.avail_in = uInt(PendingInput());
    z.next_out = reinterpret_cast<Bytef*>(out.data() + start);
    z.avail_out = uInt(maxOutput);
    const int status = inflate(&z, Z_NO_FLUSH);
    // avail_in is what zlib left unread: 100 queued bytes with 30 left make consumed_ 70.
    consumed_ = input_.size() - z.avail_in;
    const std::size_t produced = maxOutput - z.avail_out;
    out.resize(start + produced);
    if (status == Z_STREAM_END) {
        finished_ = true;
        // Z_BUF_ERROR means no progress was possible, usually for want of input, and is therefore
        // not treated as corrupt data.
        failed_ = PendingInput() > 0;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
        failed_ = true;
    }
    if (PendingInput() == 0) {
        input_.clear();
        consumed_ = 0;
    }
    return produced;
}

ZlibDeflater::ZlibDeflater() : stream_(new z_stream_s{}, ZStreamDeleter{false}) {
    if (deflateInit(stream_.get(), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
}

void ZlibDeflater::Deflate(std::string_view data, std::string& out, ZlibFlush flush) {
    const int mode = flush == ZlibFlush::Finish ? Z_FINISH
                     : flush == ZlibFlush::Sync ? Z_SYNC_FLUSH
                                                : Z_NO_FLUSH;
    z_stream_s& z = *stream_;
    z.next_in = InputPointer(data.data());
    z.avail_in = uInt(data.size());
    int status = Z_OK;
    do {
        const std::size_t start = out.size();
        out.resize(start + DeflateChunk);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + start);
        z.avail_out = uInt(DeflateChunk);
        status = deflate(&z, mode);
        // A full chunk may hide more output, so the loop goes on. Finish instead runs until zlib
        // stops returning Z_OK: 40,000 compressed bytes are appended as 16,384, 16,384 and 7,232.
        out.resize(start + DeflateChunk - z.avail_out);
    } while (status == Z_OK && (mode == Z_FINISH || z.avail_out == 0));
}

std::string ZlibCompress(std::string_view data) {
    ZlibDeflater deflater;
    std::string out;
    deflater.Deflate(data, out, ZlibFlush::Finish);
    return out;
}
