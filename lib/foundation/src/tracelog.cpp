// Trace logging: the queued records, the log thread and the printf-style fronts.
#include "foundation/tracelog.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "foundation/helpers.h"
#include "foundation/mask.h"
#include "foundation/zeromq.h"
#include "globals_internal.h"
#include "platform/process.h"
#include "platform/wintime.h"

namespace PLUTIL {

namespace {

std::atomic<int32_t> g_defaultModule{0};

constexpr uint32_t kControlWaitMs = 1000;
constexpr uint32_t kOpenLogWaitMs = 10000;
// Once stopping, the queue is drained; this bounds the drain if producers never stop.
constexpr int kDrainLimit = 100000;

void QueueLine(int32_t moduleId, int32_t level, std::string_view message, std::string_view function,
               int32_t line);

// Formats and logs; the attribute lets the compiler check every call of the fronts below. Most
// texts fit the buffer on the stack; a longer one is formatted again at its full length.
void LogFormatted(int32_t moduleId, int32_t level, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
void LogFormatted(int32_t moduleId, int32_t level, const char* format, va_list args) {
    if (!format) return;
    char buffer[512];
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(buffer, sizeof buffer, format, measure);
    va_end(measure);
    if (length <= 0) return;
    if (static_cast<size_t>(length) < sizeof buffer) {
        QueueLine(moduleId, level, std::string_view(buffer, static_cast<size_t>(length)), {}, 0);
        return;
    }
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    QueueLine(moduleId, level, std::string_view(text.data(), static_cast<size_t>(length)), {}, 0);
}

void LogFixed(int32_t moduleId, int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void LogFixed(int32_t moduleId, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogFormatted(moduleId, level, format, args);
    va_end(args);
}

// The process id does not change (these programs never fork); read it once.
uint32_t ProcessId() {
    static const uint32_t id = PLATFORM::GetCurrentProcessId();
    return id;
}

// The calling thread's id, read once per thread.
uint32_t ThreadId() {
    static thread_local uint32_t id = 0;
    if (id == 0) id = PLATFORM::GetCurrentThreadId();
    return id;
}

constexpr size_t kStampLength = 23;   // "YYYY/MM/DD-hh:mm:ss:mmm"

// The local time now as a trace time stamp, as FormatTraceTime of GetLocalTime gives it. The
// local date and time of a second are worked out once per thread and second; only the
// milliseconds change within it.
void StampNow(char* out) {
    struct Cache {
        uint64_t utcSecond = UINT64_MAX;   // packed UTC date and time of the cached second
        char local[kStampLength - 3];      // "YYYY/MM/DD-hh:mm:ss:"
    };
    static thread_local Cache cache;
    PLATFORM::SYSTEMTIME utc;
    PLATFORM::GetSystemTime(utc);
    const uint64_t second = (static_cast<uint64_t>(utc.wYear) << 40) | (static_cast<uint64_t>(utc.wMonth) << 32) |
                            (static_cast<uint64_t>(utc.wDay) << 24) | (static_cast<uint64_t>(utc.wHour) << 16) |
                            (static_cast<uint64_t>(utc.wMinute) << 8) | utc.wSecond;
    if (second != cache.utcSecond) {
        PLATFORM::SYSTEMTIME local = utc;
        local.wMilliseconds = 0;
        PLATFORM::FILETIME ticks = 0;
        if (PLATFORM::SystemTimeToFileTime(local, ticks)) {
            // 100 ns ticks since 1601 to seconds since 1970.
            const time_t seconds = static_cast<time_t>(ticks / 10000000ULL) - 11644473600LL;
            tm t{};
            if (localtime_r(&seconds, &t)) {
                local.wYear = static_cast<uint16_t>(t.tm_year + 1900);
                local.wMonth = static_cast<uint16_t>(t.tm_mon + 1);
                local.wDay = static_cast<uint16_t>(t.tm_mday);
                local.wHour = static_cast<uint16_t>(t.tm_hour);
                local.wMinute = static_cast<uint16_t>(t.tm_min);
                local.wSecond = static_cast<uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
            }
        }
        std::memcpy(cache.local, FormatTraceTime(local).data(), sizeof cache.local);
        cache.utcSecond = second;
    }
    std::memcpy(out, cache.local, sizeof cache.local);
    unsigned ms = utc.wMilliseconds;
    out[20] = static_cast<char>('0' + ms / 100 % 10);
    out[21] = static_cast<char>('0' + ms / 10 % 10);
    out[22] = static_cast<char>('0' + ms % 10);
}

// The piece of a record's text between function and message (ComposeTraceText, and the pieces
// QueueLine queues): "(" + line + ") " written into tag, its length returned; nothing for line 0.
constexpr size_t kTraceLineTagSize = 16;
size_t TraceLineTag(int32_t line, char (&tag)[kTraceLineTagSize]) {
    if (line == 0) return 0;
    tag[0] = '(';
    char* end = std::to_chars(tag + 1, tag + kTraceLineTagSize - 2, static_cast<uint32_t>(line)).ptr;
    *end++ = ')';
    *end++ = ' ';
    return static_cast<size_t>(end - tag);
}

const char kWakeupRun[] = "PELMORA::HOSTEL::CommandWakeup::run";
const char kWakeupCancel[] = "PELMORA::HOSTEL::CommandWakeup::cancelCall_";

}  // namespace

// ---- module table and names --------------------------------------------------------------

const ModuleRow ModuleTable[] = {
    {1003, "IPOEAS", "IPOffice EAS", "IP Office EAS"},
    {1061, "INTERFACE", "Interface", "WebUI/Rest Server"},
    {1064, "ROAMWELL", "Roamwell", "Hospitality Test App"},
    {1077, "ROOMSEED", "", "Room Seed"},
    {0xFFFFFFFFu, "Unknown", "", "None"},
};

const ModuleRow* FindModuleRow(uint32_t moduleId) {
    for (const ModuleRow* row = ModuleTable;; ++row) {
        if (row->id == moduleId) return row;
        if (row->id == 0xFFFFFFFFu) return nullptr;
    }
}

std::string TraceFileName(uint32_t moduleId, const std::string& name) {
    char text[32];
    if (moduleId >= 1 && moduleId <= 999) {
        std::snprintf(text, sizeof text, "%03u", moduleId);
        return (name.empty() ? std::string("LINE") : name + "-") + text;
    }
    if (!name.empty()) return name;
    if (const ModuleRow* row = FindModuleRow(moduleId)) return row->shortName;
    if (moduleId >= 1100 && moduleId <= 1199) return "HOSTEL" + std::to_string(moduleId - 1099);
    if (moduleId >= 1200 && moduleId <= 1299) return "PMS" + std::to_string(moduleId - 1199);
    return "LOG" + std::to_string(moduleId);
}

std::string ComposeTraceText(const std::string& message, const std::string& function, int32_t line) {
    char tag[kTraceLineTagSize];
    const size_t tagLength = TraceLineTag(line, tag);
    std::string text;
    text.reserve(function.size() + tagLength + message.size());
    text += function;
    text.append(tag, tagLength);
    text += message;
    return text;
}

// ---- the queue ---------------------------------------------------------------------------

// The records waiting for the log thread: a ring of kLogQueueCapacity slots whose texts keep
// their room from one record to the next, so a steady stream of lines allocates nothing. A push
// into a full ring drops the oldest record. The log thread is woken only when it sleeps.
class LogQueue {
public:
    struct Slot {
        int32_t moduleId = 0;
        uint32_t threadId = 0;
        uint32_t processId = 0;
        int32_t level = 0;
        std::string timeStamp;
        std::string text;
    };

    LogQueue() : slots_(kLogQueueCapacity) {}

    // Fills the next slot under the lock (fill(slot) sets every field) and wakes the log thread
    // when it sleeps.
    template <typename Fill>
    void Push(Fill fill) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (count_ == slots_.size()) {
                head_ = Next(head_);
                --count_;
            }
            fill(slots_[(head_ + count_) % slots_.size()]);
            ++count_;
            wake = sleeping_;
            sleeping_ = false;
        }
        if (wake) wake_.notify_one();
    }

    // Moves up to into.size() records into into (their slots take the room of into's texts),
    // waiting up to the time-out for the first one unless stopping. Returns how many.
    size_t Take(std::vector<Slot>& into, uint32_t milliseconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (count_ == 0 && !stop_ && milliseconds > 0) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            while (count_ == 0 && !stop_) {
                sleeping_ = true;
                if (wake_.wait_until(lock, deadline) == std::cv_status::timeout) break;
            }
            sleeping_ = false;
        }
        size_t n = std::min(count_, into.size());
        for (size_t i = 0; i < n; ++i) {
            Slot& from = slots_[head_];
            Slot& to = into[i];
            to.moduleId = from.moduleId;
            to.threadId = from.threadId;
            to.processId = from.processId;
            to.level = from.level;
            to.timeStamp.swap(from.timeStamp);
            to.text.swap(from.text);
            head_ = Next(head_);
        }
        count_ -= n;
        return n;
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
    }

    bool Stopping() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stop_;
    }

private:
    size_t Next(size_t at) const { return at + 1 == slots_.size() ? 0 : at + 1; }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Slot> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
    bool sleeping_ = false;   // the log thread waits for a record
    bool stop_ = false;
};

// ---- commits ------------------------------------------------------------------------------

// Commits trace files to disk on a thread of its own, so a slow disk never holds up the log
// thread (which would then drop lines). Takes duplicates of the files' descriptors, commits and
// closes them in order; started with the first one.
class LogCommitter {
public:
    ~LogCommitter() { Stop(); }

    // Takes fd, or returns false (stopped, too many waiting, no thread).
    bool Hand(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_ || pending_.size() >= kMaxPending) return false;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread(&LogCommitter::Run, this);
            } catch (...) {
                return false;
            }
        }
        pending_.push_back(fd);
        wake_.notify_one();
        return true;
    }

    // Commits what it holds, then ends its thread.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        std::lock_guard<std::mutex> lock(joinMutex_);
        if (thread_.joinable()) thread_.join();
    }

private:
    static constexpr size_t kMaxPending = 64;

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
            if (pending_.empty()) return;
            int fd = pending_.front();
            pending_.erase(pending_.begin());
            lock.unlock();
            ::fsync(fd);
            ::close(fd);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<int> pending_;
    bool stop_ = false;
    std::thread thread_;
    std::mutex joinMutex_;
};

// ---- LogsControl -------------------------------------------------------------------------

// The log thread's records of one cycle and, per file, the lines they make.
struct LogsControl::Batch {
    std::vector<LogQueue::Slot> records = std::vector<LogQueue::Slot>(kRecordsPerCycle);
    size_t count = 0;
    std::vector<LogFile*> files = std::vector<LogFile*>(kRecordsPerCycle);
    struct Output {
        LogFile* file = nullptr;
        std::string lines;
    };
    std::vector<Output> outputs;   // in the order the files first occur
    // Where each record's line lies in its file's lines.
    struct Span {
        size_t output = 0;
        size_t begin = 0;
        size_t end = 0;
    };
    std::vector<Span> spans = std::vector<Span>(kRecordsPerCycle);
    std::string echo;
    std::string line;
};

LogsControl::LogsControl(bool startThread) : queue_(new LogQueue), committer_(new LogCommitter) {
    if (startThread) Start();
}

LogsControl::~LogsControl() {
    Shutdown();
    // The files close (with their closed lines) when the map goes.
}

void LogsControl::Start() {
    if (thread_.joinable()) return;
    // The log thread is a push service user from the moment it exists.
    push_ = new ZEROMQ::ZPushService;
    try {
        thread_ = std::thread(&LogsControl::Run, this);
    } catch (...) {
        delete push_;
        push_ = nullptr;
        throw;
    }
}

int32_t LogsControl::DefaultModule() { return g_defaultModule.load(); }

void LogsControl::SetDefaultModule(int32_t moduleId) { g_defaultModule.store(moduleId); }

void LogsControl::Push(int32_t moduleId, int32_t level, std::initializer_list<std::string_view> text) {
    char stamp[kStampLength];
    StampNow(stamp);
    const uint32_t threadId = ThreadId();
    size_t length = 0;
    for (std::string_view piece : text) length += piece.size();
    queue_->Push([&](LogQueue::Slot& slot) {
        slot.moduleId = moduleId;
        slot.threadId = threadId;
        slot.processId = ProcessId();
        slot.level = level;
        slot.timeStamp.assign(stamp, sizeof stamp);
        slot.text.clear();
        slot.text.reserve(length);
        for (std::string_view piece : text) slot.text.append(piece.data(), piece.size());
    });
}

bool LogsControl::OpenLog(bool rotate, uint32_t moduleId, const std::string& name) {
    if (moduleId == 0) return false;
    detail::MutexGuard guard(controlMutex_, kOpenLogWaitMs);
    if (!guard.locked()) return false;
    if (files_.count(moduleId) != 0) return true;
    auto added = files_.emplace(std::piecewise_construct, std::forward_as_tuple(moduleId),
                                std::forward_as_tuple(TraceFileName(moduleId, name), rotate,
                                                      static_cast<int32_t>(moduleId)));
    LogCommitter* committer = committer_.get();
    added.first->second.SetCommitter([committer](int fd) { return committer->Hand(fd); });
    return true;
}

void LogsControl::Shutdown() {
    queue_->Stop();
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "LogsControl::Shutdown on the log thread");
    thread_.join();
    // The commits handed over while draining are made before the files go.
    committer_->Stop();
}

void LogsControl::RotateAll(bool dayChanged) {
    detail::MutexGuard guard(controlMutex_, detail::kWaitForever);
    if (!guard.locked()) return;
    for (auto& entry : files_) {
        if (dayChanged) entry.second.RotateDaily();
        else entry.second.RotateBySize();
    }
}

bool LogsControl::CommitDue() {
    detail::MutexGuard guard(controlMutex_, detail::kWaitForever);
    if (!guard.locked()) return false;
    bool waiting = false;
    for (auto& entry : files_)
        if (entry.second.CommitIfDue()) waiting = true;
    return waiting;
}

void LogsControl::Handle(Batch& batch, const std::string& endpoint) {
    // Records of module 0 (an unset default module) are not written.
    {
        detail::MutexGuard guard(controlMutex_, kControlWaitMs);
        if (!guard.locked()) return;   // dropped
        if (reopen_.exchange(false))
            for (auto& entry : files_) entry.second.Close();
        uint32_t lastModule = 0;
        LogFile* lastFile = nullptr;
        for (size_t i = 0; i < batch.count; ++i) {
            const LogQueue::Slot& record = batch.records[i];
            batch.files[i] = nullptr;
            if (record.moduleId == 0) continue;
            uint32_t moduleId = static_cast<uint32_t>(record.moduleId);
            if (lastFile && moduleId == lastModule) {
                batch.files[i] = lastFile;
                continue;
            }
            auto found = files_.find(moduleId);
            if (found == files_.end()) {
                OpenLog(false, moduleId);
                found = files_.find(moduleId);
            }
            // Map entries stay put; only this thread uses the files.
            if (found != files_.end()) batch.files[i] = &found->second;
            lastModule = moduleId;
            lastFile = batch.files[i];
        }
    }
    if (consoleEcho_.load()) {
        batch.echo.clear();
        for (size_t i = 0; i < batch.count; ++i) {
            const LogQueue::Slot& record = batch.records[i];
            if (!batch.files[i]) continue;
            batch.echo += batch.files[i]->Name();
            batch.echo += ' ';
            batch.echo += record.timeStamp;
            batch.echo += ' ';
            batch.echo += record.text;
            batch.echo += "\r\n";
        }
        std::fwrite(batch.echo.data(), 1, batch.echo.size(), stdout);
        std::fflush(stdout);
    }
    // The lines of each file, in order, go in one write.
    for (Batch::Output& output : batch.outputs) output.lines.clear();
    size_t used = 0;
    for (size_t i = 0; i < batch.count; ++i) {
        LogFile* file = batch.files[i];
        if (!file) continue;
        size_t at = 0;
        while (at < used && batch.outputs[at].file != file) ++at;
        if (at == used) {
            if (used == batch.outputs.size()) batch.outputs.emplace_back();
            batch.outputs[at].file = file;
            ++used;
        }
        const LogQueue::Slot& record = batch.records[i];
        std::string& lines = batch.outputs[at].lines;
        Batch::Span& span = batch.spans[i];
        span.output = at;
        span.begin = lines.size();
        AppendTraceLine(lines, file->Name(), record.processId, record.threadId, record.timeStamp.data(),
                        record.timeStamp.size(), record.level, record.text.data(), record.text.size());
        span.end = lines.size();
    }
    for (size_t at = 0; at < used; ++at) batch.outputs[at].file->Write(batch.outputs[at].lines);
    // The stream takes each line as a message of its own.
    for (size_t i = 0; i < batch.count; ++i) {
        if (!batch.files[i]) continue;
        const LogQueue::Slot& record = batch.records[i];
        const Batch::Span& span = batch.spans[i];
        batch.line.assign(batch.outputs[span.output].lines, span.begin, span.end - span.begin);
        push_->Send(endpoint, ZEROMQ::FormatPushMessage(ZEROMQ::kPushTrace, static_cast<uint32_t>(record.moduleId),
                                                        false, batch.line));
    }
}

void LogsControl::Run() {
    PLATFORM::SYSTEMTIME now;
    PLATFORM::GetLocalTime(now);
    uint16_t day = now.wDay;
    std::string endpoint = ZEROMQ::CollectorEndpoint();
    Batch batch;
    bool uncommitted = false;
    for (;;) {
        PLATFORM::GetLocalTime(now);
        bool dayChanged = now.wDay != day;
        if (dayChanged) day = now.wDay;
        RotateAll(dayChanged);

        // Written lines wait at most kCommitIntervalMs for their commit.
        batch.count = queue_->Take(batch.records, uncommitted ? kCommitIntervalMs : kLogIdleWaitMs);
        if (batch.count > 0) {
            // The endpoint setting is read once per batch.
            endpoint = ZEROMQ::CollectorEndpoint();
            Handle(batch, endpoint);
        }
        uncommitted = CommitDue();
        if (queue_->Stopping()) break;
    }
    // Stopping: write everything still queued. The endpoint of the last batch is kept: at exit
    // the settings may be gone already.
    for (size_t drained = 0; drained < static_cast<size_t>(kDrainLimit);) {
        batch.count = queue_->Take(batch.records, 0);
        if (batch.count == 0) break;
        Handle(batch, endpoint);
        drained += batch.count;
    }
    push_->Close(endpoint);
    delete push_;
    push_ = nullptr;
}

LogsControl& Logs() { return detail::Globals()->logs; }

void ShutdownLogs() {
    if (detail::FoundationGlobals* globals = detail::Globals()) globals->logs.Shutdown();
}

// ---- calls -------------------------------------------------------------------------------

namespace {

void QueueLine(int32_t moduleId, int32_t level, std::string_view message, std::string_view function,
               int32_t line) {
    if (message.empty()) return;
    detail::FoundationGlobals* globals = detail::Globals();
    if (!globals) return;
    if (moduleId == kDefaultModule) moduleId = LogsControl::DefaultModule();
    // The text as ComposeTraceText makes it, put together in the queue's slot.
    char tag[kTraceLineTagSize];
    const size_t tagLength = TraceLineTag(line, tag);
    globals->logs.Push(moduleId, level, {function, std::string_view(tag, tagLength), message});
}

}  // namespace

void TraceLog(int32_t moduleId, int32_t level, const std::string& message, const std::string& function,
              int32_t line) {
    QueueLine(moduleId, level, message, function, line);
}

void TraceLogF(int32_t moduleId, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogFormatted(moduleId, level, format, args);
    va_end(args);
}

void TraceLogDefaultF(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogFormatted(kDefaultModule, level, format, args);
    va_end(args);
}

void TraceLogDefaultErrorF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogFormatted(kDefaultModule, kTraceError, format, args);
    va_end(args);
}

void TraceLogErrorF(int32_t moduleId, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogFormatted(moduleId, kTraceError, format, args);
    va_end(args);
}

void LogDBError(const std::string& function, int32_t line, const std::string& error) {
    // Driver texts may quote a credential or carry control bytes: masked first (so a value ends
    // where its line did), then escaped. Each leaves text it already handled unchanged.
    const std::string text = EscapeControls(MaskSecrets(error));
    LogFixed(kDefaultModule, kTraceError, "%s(%d) DBError: %s", function.c_str(), line, text.c_str());
}

void LogTwilioDBError(int32_t line, const std::string& error) {
    LogDBError("DBACCESS::Twilio::Read", line, error);
}

void TraceLogWakeupResult(int32_t moduleId, int32_t line, const std::string& mailbox,
                          const std::string& wakeupId, int32_t result) {
    LogFixed(moduleId, kTraceError, "%s(%d) Mailbox %s Wakeup ID %s Call result of %d is not valid.", kWakeupRun,
             line, mailbox.c_str(), wakeupId.c_str(), result);
}

void TraceLogWakeupNotice(int32_t moduleId, int32_t line, uint32_t serverNumber, const std::string& room,
                          const std::string& time) {
    LogFixed(moduleId, kTraceData, "%s(%d) Hospitality server %u notified about wakeup call for room %s at %s",
             kWakeupRun, line, serverNumber, room.c_str(), time.c_str());
}

void TraceLogWakeupLogError(int32_t moduleId, int32_t line, const std::string& time, const std::string& room,
                            const std::string& error) {
    LogFixed(moduleId, kTraceError, "%s(%d) Error logging call scheduled at [%s] for room [%s]: %s", kWakeupRun,
             line, time.c_str(), room.c_str(), error.c_str());
}

void TraceLogWakeupCancel(int32_t moduleId, int32_t line, const std::string& wakeupId, const std::string& room,
                          const std::string& path) {
    LogFixed(moduleId, kTraceInfo, "%s(%d) Notification event file for wakeup [%s] for room [%s] deleted (File: %s).",
             kWakeupCancel, line, wakeupId.c_str(), room.c_str(), path.c_str());
}

void TraceLogText(int32_t level, const std::string& text) {
    TraceLog(kDefaultModule, level, "-- TEXT START --\r\n" + text + "\r\n-- TEXT STOP --");
}

}  // namespace PLUTIL
