#pragma once
// A file written by a thread of the program's own: under a busy disk a single write may wait
// for tens of milliseconds, which the event loop must not. Bytes handed over are copied and
// written in their order; the outcomes reach the event loop of the thread that made the file.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QueuedFileWriter {
public:
    // Queues the file's creation; an existing file is emptied.
    explicit QueuedFileWriter(std::string path);
    // Closes the file once its queued bytes are written, writing what is still queued in the
    // caller's thread; no outcome is reported after this.
    ~QueuedFileWriter();
    QueuedFileWriter(const QueuedFileWriter&) = delete;
    QueuedFileWriter& operator=(const QueuedFileWriter&) = delete;

    void Append(const char* data, size_t size);
    // Bytes handed over and not yet written.
    size_t Queued() const;
    // The file could not be created, or the disk took less than a write: nothing after it
    // is written.
    bool Failed() const;
    bool CreateFailed() const;
    // Calls done from the event loop once at most `level` bytes wait (at once when so).
    void WhenQueuedAtMost(size_t level, std::function<void()> done);
    // Closes the file after its queued bytes, then calls done from the event loop (a later
    // call without done keeps the earlier one's).
    void Close(std::function<void()> done = nullptr);
    // Closed, with every byte handed over written or failed.
    bool Closed() const;

    // Holds the writing thread until released: for tests, a disk that does not keep up.
    static void HoldWrites(bool held);

    struct State;

private:
    std::shared_ptr<State> state_;
};
