#pragma once
// Activity reports for the activity collector: a display report (kind 0) tells what a service
// shows now, an event report (kind 1) something that happened. A report is one compact JSON
// object behind the push prefix ("01~001077~ "); it is queued on the process's activity text
// queue, and one activity sender per process (on the Poco default thread pool) pushes the
// queued texts to the collector endpoint.
#include <Poco/Activity.h>
#include <Poco/Dynamic/Var.h>

#include <cstdint>
#include <map>
#include <string>

#include "foundation/semaphore.h"
#include "foundation/workstack.h"
#include "platform/wintime.h"

namespace PLUTIL {

using ActivityValues = std::map<std::string, Poco::Dynamic::Var>;

enum ActivityKind : int32_t { kActivityDisplay = 0, kActivityEvent = 1 };
constexpr int32_t kActivityEventCategory = 3;   // category of a constructed event
constexpr uint32_t kActivityPopWaitMs = 1000;

// Display name of a service id: the module table's label (or short name) for ids from 1000,
// "Hostel " + (id - 1100) and "PMSLink " + (id - 1200) for those ranges, else the id in decimal.
std::string ModuleDisplayName(int32_t moduleId);

// One reading of the local clock in the three forms a report carries.
struct ActivityTime {
    std::string date;       // "%Y/%m/%d"
    std::string time;       // "%H:%M:%S"
    std::string timestamp;  // ISO 8601 with the zone: "2024-01-15T10:00:00+01:00", or "...Z"
    static ActivityTime Now();
    // local: the local time; utcOffsetMinutes: local minus UTC.
    static ActivityTime From(const PLATFORM::SYSTEMTIME& local, int32_t utcOffsetMinutes);
};

// The report text: prefix, then the JSON object with its keys in alphabetical order and every
// "/" written as "\/". values (may be null) become the "message" object; otherwise a text that
// is a JSON object is embedded, any other text is a string. Throws when the JSON cannot be built.
std::string BuildActivityReport(int32_t kind, int32_t serviceId, int32_t category, int32_t eventCode,
                                const std::string& serviceName, const std::string& text,
                                const ActivityValues* values, const ActivityTime& time);
// The hand-written report used when the JSON cannot be built; texts are JSON-escaped.
std::string BuildActivityFallback(int32_t kind, int32_t serviceId, int32_t category, int32_t eventCode,
                                  const std::string& serviceName, const std::string& text,
                                  const ActivityTime& time);

// The process's activity text queue (capacity 200).
WorkStack<std::string>& ActivityTextQueue();

class ActivityBase {
public:
    ActivityBase(int32_t serviceId, int32_t kind);
    // Stops this object's sender (waking it at once) and waits until its loop has ended.
    virtual ~ActivityBase();
    ActivityBase(const ActivityBase&) = delete;
    ActivityBase& operator=(const ActivityBase&) = delete;

    // Starts the sender on the Poco default thread pool unless it runs already; throws the pool's
    // exception when no thread is free.
    virtual void Start();
    // Sets the stop flag and wakes the sender; does not wait.
    virtual void Stop();

    // Queues a report. Without a running sender in the process this starts one on this object
    // instead (the report is not queued). Service ids of 0 or below are dropped.
    void Post(int32_t kind, int32_t serviceId, int32_t category, int32_t eventCode,
              const std::string& serviceName, const std::string& text,
              const ActivityValues* values = nullptr);

    int32_t ServiceId() const { return serviceId_; }
    const std::string& ServiceName() const { return serviceName_; }
    int32_t Kind() const { return kind_; }

    // True while a sender runs in the process.
    static bool SenderRunning();

protected:
    int32_t serviceId_;
    std::string serviceName_;
    int32_t kind_;

private:
    void RunSender();

    Poco::Activity<ActivityBase> activity_;
};

class ActivityDisplay : public ActivityBase {
public:
    explicit ActivityDisplay(int32_t serviceId, int32_t kind = kActivityDisplay);
    // Shows "Idle" first when busy.
    ~ActivityDisplay() override;

    virtual void Clear();
    virtual void Idle();
    virtual void Shutdown();
    // Any other display text.
    void Show(const std::string& text);

    void SetBusy(bool busy) { busy_ = busy; }
    bool Busy() const { return busy_; }

private:
    bool busy_ = false;
};

class ActivityEvent : public ActivityBase {
public:
    // Posts an event report (category 3) at once.
    ActivityEvent(int32_t serviceId, int32_t eventCode, const std::string& text);
    ~ActivityEvent() override = default;

    // A display report with the text, then an event report: of the collected values (which are
    // cleared) when there are any, else of the text.
    virtual void Event(int32_t category, int32_t eventCode, const std::string& text);
    // An event report of the text, or of the collected values (then cleared).
    virtual void PostEvent(int32_t category, int32_t eventCode, const std::string& text);
    // Collects a value; the first value of a key stays.
    virtual void Set(const std::string& key, const Poco::Dynamic::Var& value);

private:
    ActivityValues values_;
    SEMAPHORE::Mutex mutex_;
};

// The activity thread (roomseed): makes the process's ZeroMQ context, hosts the sender on a
// display of service -1 and waits for the event "activity_thread_stop_" + process id. The
// caller starts it detached and registers ActivityThreadExit as an exit handler.
void ActivityThread();
// Wakes the sender and sets the stop event; waits at most 2 s for the thread to end.
void ActivityThreadExit();

}  // namespace PLUTIL
