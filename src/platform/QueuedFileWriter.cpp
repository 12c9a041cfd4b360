#include "platform/QueuedFileWriter.h"

#include <QMetaObject>
#include <QObject>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

// Everything but the descriptor is guarded by the writer's lock; the descriptor belongs to
// whoever runs the file's jobs, and to the owner once none is queued.
struct QueuedFileWriter::State {
    std::string path;
    int fd = -1;
    size_t queued = 0;
    int jobs = 0;
    bool running = false; // one of its jobs is being done
    bool createFailed = false;
    bool writeFailed = false;
    bool closing = false;
    bool closed = false;
    bool abandoned = false;
    size_t roomLevel = 0;
    std::function<void()> onRoom;
    std::function<void()> onClosed;
};

namespace {
using State = QueuedFileWriter::State;
enum class JobKind { Create, Write, Close };

struct Job {
    std::shared_ptr<State> file;
    JobKind kind;
    std::string bytes;
    bool skip = false; // the file failed before this job ran
};

// Appends that follow each other are written together, up to this many bytes.
constexpr size_t GatherLimit = 1 << 20;

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool Perform(Job& job) {
    State& file = *job.file;
    switch (job.kind) {
    case JobKind::Create:
        file.fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return file.fd >= 0;
    case JobKind::Write:
        return job.skip || WriteAll(file.fd, job.bytes.data(), job.bytes.size());
    case JobKind::Close:
        if (file.fd >= 0) ::close(std::exchange(file.fd, -1));
        return true;
    }
    return false;
}

// Lives in the thread that made the first file, whose event loop takes the outcomes; it is
// never freed, as outcomes may be posted until the program ends.
QObject* Receiver() {
    static QObject* const receiver = new QObject;
    return receiver;
}

// Runs the event loop's work unless the file's owner is gone by then.
void Post(const std::shared_ptr<State>& file, std::function<void()> work) {
    if (!work) return;
    QMetaObject::invokeMethod(
        Receiver(),
        [file, work = std::move(work)] {
            if (!file->abandoned) work();
        },
        Qt::QueuedConnection);
}

class Writer {
public:
    Writer() {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread to be had: each job runs where it is queued.
        }
    }
    ~Writer() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
            held_ = false;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    std::mutex& Mutex() { return mutex_; }

    // With the lock held.
    void Queue(std::unique_lock<std::mutex>& lock, Job job) {
        ++job.file->jobs;
        if (!thread_.joinable()) {
            RunOne(lock, job);
            return;
        }
        jobs_.push_back(std::move(job));
        wake_.notify_one();
    }

    // With the lock held: the last job queued, when it is a write of this file.
    Job* LastWriteOf(const std::shared_ptr<State>& file) {
        if (jobs_.empty()) return nullptr;
        Job& last = jobs_.back();
        return last.file == file && last.kind == JobKind::Write ? &last : nullptr;
    }

    // Runs the file's queued jobs in the caller's thread, after the one being done, if any:
    // its owner waits for its own bytes only, not for those of every file ahead of them.
    void Finish(std::unique_lock<std::mutex>& lock, const std::shared_ptr<State>& file) {
        finished_.wait(lock, [&] { return !file->running; });
        std::deque<Job> own;
        for (auto job = jobs_.begin(); job != jobs_.end();) {
            if (job->file == file) {
                own.push_back(std::move(*job));
                job = jobs_.erase(job);
            } else {
                ++job;
            }
        }
        for (Job& job : own)
            RunOne(lock, job);
    }

    void Hold(bool held) {
        {
            const std::lock_guard lock(mutex_);
            held_ = held;
        }
        wake_.notify_all();
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock,
                       [&] { return (!jobs_.empty() && !held_) || (stop_ && jobs_.empty()); });
            if (jobs_.empty()) return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            RunOne(lock, job);
        }
    }

    void RunOne(std::unique_lock<std::mutex>& lock, Job& job) {
        State& file = *job.file;
        job.skip = file.createFailed || file.writeFailed;
        file.running = true;
        lock.unlock();
        const bool done = Perform(job);
        lock.lock();
        file.running = false;
        --file.jobs;
        if (job.kind == JobKind::Create) file.createFailed = !done;
        if (job.kind == JobKind::Write) {
            file.queued -= job.bytes.size();
            if (!done) file.writeFailed = true;
        }
        if (job.kind == JobKind::Close) file.closed = true;
        if (file.onRoom && file.queued <= file.roomLevel)
            Post(job.file, std::exchange(file.onRoom, nullptr));
        if (file.closed) Post(job.file, std::exchange(file.onClosed, nullptr));
        finished_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Job> jobs_;
    bool stop_ = false;
    bool held_ = false;
    std::thread thread_;
};

Writer& TheWriter() {
    static Writer writer;
    return writer;
}

// With the lock held.
void CloseLocked(Writer& writer, std::unique_lock<std::mutex>& lock,
                 const std::shared_ptr<State>& file) {
    if (file->closing) return;
    file->closing = true;
    if (file->jobs > 0) {
        writer.Queue(lock, Job{file, JobKind::Close, {}});
        return;
    }
    // Nothing of it is queued: closing is no wait for the disk.
    if (file->fd >= 0) ::close(std::exchange(file->fd, -1));
    file->closed = true;
}
} // namespace

QueuedFileWriter::QueuedFileWriter(std::string path) : state_(std::make_shared<State>()) {
    state_->path = std::move(path);
    Receiver(); // made here, in the thread whose event loop takes the outcomes
    Writer& writer = TheWriter();
    std::unique_lock lock(writer.Mutex());
    writer.Queue(lock, Job{state_, JobKind::Create, {}});
}

QueuedFileWriter::~QueuedFileWriter() {
    Writer& writer = TheWriter();
    std::unique_lock lock(writer.Mutex());
    state_->abandoned = true;
    state_->onRoom = nullptr;
    state_->onClosed = nullptr;
    CloseLocked(writer, lock, state_);
    writer.Finish(lock, state_);
}

void QueuedFileWriter::Append(const char* data, size_t size) {
    if (size == 0) return;
    Writer& writer = TheWriter();
    std::unique_lock lock(writer.Mutex());
    if (state_->closing || state_->createFailed || state_->writeFailed) return;
    state_->queued += size;
    if (Job* last = writer.LastWriteOf(state_); last && last->bytes.size() + size <= GatherLimit) {
        last->bytes.append(data, size);
        return;
    }
    writer.Queue(lock, Job{state_, JobKind::Write, std::string(data, size)});
}

size_t QueuedFileWriter::Queued() const {
    const std::lock_guard lock(TheWriter().Mutex());
    return state_->queued;
}

bool QueuedFileWriter::Failed() const {
    const std::lock_guard lock(TheWriter().Mutex());
    return state_->createFailed || state_->writeFailed;
}

bool QueuedFileWriter::CreateFailed() const {
    const std::lock_guard lock(TheWriter().Mutex());
    return state_->createFailed;
}

void QueuedFileWriter::WhenQueuedAtMost(size_t level, std::function<void()> done) {
    const std::lock_guard lock(TheWriter().Mutex());
    if (state_->queued <= level) {
        Post(state_, std::move(done));
        return;
    }
    state_->roomLevel = level;
    state_->onRoom = std::move(done);
}

void QueuedFileWriter::Close(std::function<void()> done) {
    Writer& writer = TheWriter();
    std::unique_lock lock(writer.Mutex());
    CloseLocked(writer, lock, state_);
    if (state_->closed)
        Post(state_, std::move(done));
    else if (done)
        state_->onClosed = std::move(done);
}

bool QueuedFileWriter::Closed() const {
    const std::lock_guard lock(TheWriter().Mutex());
    return state_->closed;
}

void QueuedFileWriter::HoldWrites(bool held) {
    TheWriter().Hold(held);
}
