#pragma once
// Trace logging. TraceLog and its printf-style fronts only stamp a record and queue it; one log
// thread per process writes each record as a trace line to its module's file (logfile.h) and
// pushes the same line to the activity collector (zeromq.h).
//
// The process's LogsControl, its queue and its thread are built by the first call that needs
// them (any log call), so a program can log from its first statement. Set-up in a program:
//   PLUTIL::Logs().OpenLog(true, 1077);           // own module, rotating
//   if (PLUTIL::LogsControl::DefaultModule() == 0) {
//       PLUTIL::LogsControl::SetDefaultModule(1077);
//       std::atexit(PLUTIL::ShutdownLogs);
//   }
//   TraceLogF(PLUTIL::kDefaultModule, 6, "%s(%d) Built on %s Version: %s", PL_FUNC, __LINE__, ...);
// Outside text is only ever an argument of a format, never the format itself; secrets go through
// MaskSecrets (mask.h) before they are logged.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "foundation/logfile.h"
#include "foundation/plfunc.h"
#include "foundation/semaphore.h"
#include "foundation/workstack.h"

namespace PLUTIL {

namespace ZEROMQ {
class ZPushService;
}

class LogQueue;
class LogCommitter;

// Module id that stands for the process default module.
constexpr int32_t kDefaultModule = static_cast<int32_t>(0x80000000u);

// Levels (printed, never filtered).
enum TraceLevel : int32_t {
    kTraceInfo = 1,
    kTraceError = 3,
    kTraceData = 4,
    kTraceNotice = 5,
    kTraceBanner = 6,
};

constexpr int32_t kLogQueueCapacity = 200;
constexpr int kRecordsPerCycle = 100;   // most records the log thread takes and writes at once
constexpr uint32_t kLogIdleWaitMs = 30000;

// One row of the module table (116 bytes).
struct ModuleRow {
    uint32_t id;
    char shortName[20];     // names the trace file
    char label[20];         // display name, may be empty
    char description[72];
};
static_assert(sizeof(ModuleRow) == 116, "module table rows are 116 bytes");

// The module table; its last row (id 0xFFFFFFFF, "Unknown") ends it.
extern const ModuleRow ModuleTable[];
// The row of a module id (the end row for 0xFFFFFFFF), or nullptr when there is none.
const ModuleRow* FindModuleRow(uint32_t moduleId);
// File name of a module's trace file: a given name wins for ids from 1000; ids 1 to 999 get
// name + "-" (or "LINE") and three digits; then the table's short name, "HOSTEL" + (id - 1099)
// for 1100..1199, "PMS" + (id - 1199) for 1200..1299, else "LOG" + id.
std::string TraceFileName(uint32_t moduleId, const std::string& name);
// The text of a record: function + "(" + line + ") " + message; function + message when the
// line is 0; the message alone when the function is empty too.
std::string ComposeTraceText(const std::string& message, const std::string& function, int32_t line);

// The process's log control: the queue, the log thread and the trace files.
class LogsControl {
public:
    // startThread false leaves the thread to Start (the process's owner starts it once every
    // other foundation global exists).
    explicit LogsControl(bool startThread = true);
    virtual ~LogsControl();
    LogsControl(const LogsControl&) = delete;
    LogsControl& operator=(const LogsControl&) = delete;

    // Starts the log thread; throws std::system_error when it cannot.
    void Start();
    // Makes sure the module has a trace file entry (the file opens with its first line).
    // False for module 0 or when the control mutex is not taken within 10 s.
    bool OpenLog(bool rotate, uint32_t moduleId, const std::string& name = std::string());
    // Stops the log thread after it has written every queued line. Not on the log thread.
    void Shutdown();
    // Closes every open trace file before the next lines are written, so each reopens with its
    // next line under the data folder set now (a program or test that changed the setting).
    void ReopenFiles() { reopen_.store(true); }

    void SetConsoleEcho(bool on) { consoleEcho_.store(on); }
    bool ConsoleEcho() const { return consoleEcho_.load(); }

    static int32_t DefaultModule();
    static void SetDefaultModule(int32_t moduleId);

    // Queues a record of the calling thread stamped now, its text the pieces one after another;
    // a full queue drops its oldest record.
    void Push(int32_t moduleId, int32_t level, std::initializer_list<std::string_view> text);
    // The mutex guarding the map of files (tests hold it to make the log thread wait).
    SEMAPHORE::Mutex& ControlMutex() { return controlMutex_; }

private:
    struct Batch;

    void Run();
    void RotateAll(bool dayChanged);
    // Writes the records taken from the queue: one write per file, then the stream.
    void Handle(Batch& batch, const std::string& endpoint);
    // Commits the files' written lines when due; true while some still wait.
    bool CommitDue();

    std::atomic<bool> consoleEcho_{false};
    std::atomic<bool> reopen_{false};
    std::map<uint32_t, LogFile> files_;
    std::thread thread_;
    SEMAPHORE::Mutex controlMutex_;
    std::unique_ptr<LogQueue> queue_;
    std::unique_ptr<LogCommitter> committer_;   // commits the files' lines off the log thread
    std::mutex joinMutex_;
    ZEROMQ::ZPushService* push_ = nullptr;   // the log thread's push service user
};

// The process's LogsControl (built on first use; valid until static destruction ends).
LogsControl& Logs();
// Exit handler: LogsControl::Shutdown of the process's log control.
void ShutdownLogs();

// The one logging call. An empty message logs nothing; kDefaultModule means the process default.
void TraceLog(int32_t moduleId, int32_t level, const std::string& message,
              const std::string& function = std::string(), int32_t line = 0);

// printf-style fronts: the text is formatted in full (two passes) and handed to TraceLog with
// an empty function and line 0. Formats open with "%s(%d) " and PL_FUNC, __LINE__.
void TraceLogF(int32_t moduleId, int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The process default module.
void TraceLogDefaultF(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The process default module, level 3.
void TraceLogDefaultErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Level 3.
void TraceLogErrorF(int32_t moduleId, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "%s(%d) DBError: %s" at level 3 under the process default module; the error text is masked
// (MaskSecrets) and its control bytes escaped (EscapeControls), so callers pass it as they got it.
void LogDBError(const std::string& function, int32_t line, const std::string& error);
// The same for the Twilio account record ("DBACCESS::Twilio::Read").
void LogTwilioDBError(int32_t line, const std::string& error);

// The wake-up command's fixed lines.
void TraceLogWakeupResult(int32_t moduleId, int32_t line, const std::string& mailbox,
                          const std::string& wakeupId, int32_t result);
void TraceLogWakeupNotice(int32_t moduleId, int32_t line, uint32_t serverNumber,
                          const std::string& room, const std::string& time);
void TraceLogWakeupLogError(int32_t moduleId, int32_t line, const std::string& time,
                            const std::string& room, const std::string& error);
void TraceLogWakeupCancel(int32_t moduleId, int32_t line, const std::string& wakeupId,
                          const std::string& room, const std::string& path);

// A block of text under the process default module, between "-- TEXT START --" and
// "-- TEXT STOP --" lines.
void TraceLogText(int32_t level, const std::string& text);

}  // namespace PLUTIL

// The logging calls are used everywhere without qualification.
using PLUTIL::LogDBError;
using PLUTIL::TraceLog;
using PLUTIL::TraceLogDefaultErrorF;
using PLUTIL::TraceLogDefaultF;
using PLUTIL::TraceLogErrorF;
using PLUTIL::TraceLogF;
using PLUTIL::TraceLogText;
