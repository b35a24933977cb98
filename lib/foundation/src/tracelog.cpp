// Trace logging: the queued records, the log thread and the printf-style fronts.
#include "foundation/tracelog.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "foundation/zeromq.h"
#include "globals_internal.h"
#include "platform/process.h"
#include "platform/wintime.h"

namespace PLUTIL {

namespace {

std::atomic<int32_t> g_defaultModule{0};

constexpr uint32_t kControlWaitMs = 1000;
constexpr uint32_t kOpenLogWaitMs = 10000;
constexpr uint32_t kNextRecordWaitMs = 10;
// Once stopping, the queue is drained; this bounds the drain if producers never stop.
constexpr int kDrainLimit = 100000;

std::string FormatText(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string FormatText(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

// Formats and logs; the attribute lets the compiler check every call of the fronts below.
void LogFormatted(int32_t moduleId, int32_t level, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
void LogFormatted(int32_t moduleId, int32_t level, const char* format, va_list args) {
    if (!format) return;
    TraceLog(moduleId, level, FormatText(format, args));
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

const char kWakeupRun[] = "PELMORA::HOSTEL::CommandWakeup::run";
const char kWakeupCancel[] = "PELMORA::HOSTEL::CommandWakeup::cancelCall_";

}  // namespace

// ---- records -----------------------------------------------------------------------------

ThreadLogData::ThreadLogData(int32_t moduleId_, int32_t level_, const std::string& text_)
    : moduleId(moduleId_), threadId(PLATFORM::GetCurrentThreadId()), processId(ProcessId()), level(level_),
      text(text_) {
    PLATFORM::SYSTEMTIME now;
    PLATFORM::GetLocalTime(now);
    timeStamp = FormatTraceTime(now);
}

ThreadLogData::ThreadLogData(const std::string& text_) : ThreadLogData(0, 0, text_) {}

ThreadLogData ThreadLogData::Wake(int32_t moduleId) {
    ThreadLogData record;
    record.moduleId = moduleId;
    record.threadId = 0;
    record.processId = 0;
    record.timeStamp.clear();
    record.level = 0;
    record.text.clear();
    return record;
}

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
    if (line != 0) {
        std::string text;
        text.reserve(function.size() + message.size() + 14);
        text += function;
        text += '(';
        text += std::to_string(static_cast<uint32_t>(line));
        text += ") ";
        text += message;
        return text;
    }
    if (!function.empty()) return function + message;
    return message;
}

// ---- LogsControl -------------------------------------------------------------------------

LogsControl::LogsControl(bool startThread) {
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

void LogsControl::Push(const ThreadLogData& record) { queue_.PushBack(record); }

bool LogsControl::OpenLog(bool rotate, uint32_t moduleId, const std::string& name) {
    if (moduleId == 0) return false;
    detail::MutexGuard guard(controlMutex_, kOpenLogWaitMs);
    if (!guard.locked()) return false;
    if (files_.count(moduleId) != 0) return true;
    files_.emplace(std::piecewise_construct, std::forward_as_tuple(moduleId),
                   std::forward_as_tuple(TraceFileName(moduleId, name), rotate,
                                         static_cast<int32_t>(moduleId)));
    return true;
}

void LogsControl::Shutdown() {
    stop_.store(true);
    queue_.PushBack(ThreadLogData::Wake(DefaultModule()));
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "LogsControl::Shutdown on the log thread");
    thread_.join();
}

bool LogsControl::Pop(ThreadLogData& record, uint32_t milliseconds) {
    // The queue hands back its default when nothing came: a record no producer can make.
    static const int32_t kNothing = INT32_MIN;
    static const ThreadLogData none = [] {
        ThreadLogData r = ThreadLogData::Wake(0);
        r.level = kNothing;
        return r;
    }();
    record = queue_.Pop(milliseconds, none);
    return !(record.level == kNothing && record.moduleId == 0 && record.IsWake());
}

void LogsControl::RotateAll(bool dayChanged) {
    detail::MutexGuard guard(controlMutex_, detail::kWaitForever);
    if (!guard.locked()) return;
    for (auto& entry : files_) {
        if (dayChanged) entry.second.RotateDaily();
        else entry.second.RotateBySize();
    }
}

void LogsControl::Handle(const ThreadLogData& record, const std::string& endpoint) {
    LogFile* file = nullptr;
    std::string name;
    {
        detail::MutexGuard guard(controlMutex_, kControlWaitMs);
        if (!guard.locked()) return;   // dropped
        uint32_t moduleId = static_cast<uint32_t>(record.moduleId);
        auto found = files_.find(moduleId);
        if (found == files_.end()) {
            OpenLog(false, moduleId);
            found = files_.find(moduleId);
        }
        if (found != files_.end()) {
            file = &found->second;   // map entries stay put; only this thread uses the file
            name = file->Name();
        }
    }
    if (consoleEcho_.load()) {
        std::string echo = name + " " + record.timeStamp + " " + record.text + "\r\n";
        std::fwrite(echo.data(), 1, echo.size(), stdout);
        std::fflush(stdout);
    }
    if (!file) return;
    std::string line =
        FormatTraceLine(name, record.processId, record.threadId, record.timeStamp, record.level, record.text);
    file->Write(line);
    push_->Send(endpoint,
                ZEROMQ::FormatPushMessage(ZEROMQ::kPushTrace, static_cast<uint32_t>(record.moduleId), false, line));
}

void LogsControl::Run() {
    PLATFORM::SYSTEMTIME now;
    PLATFORM::GetLocalTime(now);
    uint16_t day = now.wDay;
    std::string endpoint = ZEROMQ::CollectorEndpoint();
    for (;;) {
        PLATFORM::GetLocalTime(now);
        bool dayChanged = now.wDay != day;
        if (dayChanged) day = now.wDay;
        RotateAll(dayChanged);

        ThreadLogData record;
        if (!Pop(record, kLogIdleWaitMs)) record.moduleId = 0;
        // The endpoint setting is read once per batch.
        if (record.moduleId != 0) endpoint = ZEROMQ::CollectorEndpoint();
        int handled = 0;
        while (record.moduleId != 0) {
            if (!record.IsWake()) Handle(record, endpoint);
            if (++handled >= kRecordsPerCycle) break;
            if (!Pop(record, kNextRecordWaitMs)) record.moduleId = 0;
        }
        if (stop_.load()) break;
    }
    // Stopping: write everything still queued; wake records and records of an unset default
    // module are skipped. The endpoint of the last batch is kept: at exit the settings may be
    // gone already.
    ThreadLogData record;
    for (int drained = 0; drained < kDrainLimit && Pop(record, 0); ++drained) {
        if (record.moduleId != 0 && !record.IsWake()) Handle(record, endpoint);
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

void TraceLog(int32_t moduleId, int32_t level, const std::string& message, const std::string& function,
              int32_t line) {
    if (message.empty()) return;
    detail::FoundationGlobals* globals = detail::Globals();
    if (!globals) return;
    if (moduleId == kDefaultModule) moduleId = LogsControl::DefaultModule();
    globals->logs.Push(ThreadLogData(moduleId, level, ComposeTraceText(message, function, line)));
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
    LogFixed(kDefaultModule, kTraceError, "%s(%d) DBError: %s", function.c_str(), line, error.c_str());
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
