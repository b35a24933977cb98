// Activity reports, the activity sender and the activity thread.
#include "foundation/activity.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/ThreadPool.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "foundation/tracelog.h"
#include "foundation/zeromq.h"
#include "globals_internal.h"
#include "platform/kernel.h"
#include "platform/process.h"

namespace PLUTIL {

namespace {

std::atomic<bool> g_senderRunning{false};
// Set at exit: every sender leaves its loop before the thread pool goes.
std::atomic<bool> g_exiting{false};
std::atomic<int> g_activityThreads{0};
// Set by the activity thread's exit handler: a thread that only begins afterwards starts nothing.
std::atomic<bool> g_activityThreadsStopping{false};
std::once_flag g_exitStopRegistered;

constexpr int kExitWaitMs = 2000;

// Waits (bounded) until the condition holds.
template <typename Condition>
void WaitUntil(Condition done, int milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void PushText(const std::string& text) {
    if (detail::FoundationGlobals* globals = detail::Globals()) globals->activityQueue.PushBack(text);
}

// Exit handler registered after the Poco default pool exists, so it runs before the pool is
// destroyed: a sender still running there would hold up the exit and outlive the queue.
void StopSendersAtExit() {
    g_exiting.store(true);
    PushText(std::string());
    WaitUntil([] { return !g_senderRunning.load(); }, kExitWaitMs);
}

std::string StopEventName() { return "activity_thread_stop_" + std::to_string(PLATFORM::GetCurrentProcessId()); }

// JSON string body: quote, backslash and control characters escaped, and "/" as "\/" as the
// JSON writer of the reports does.
std::string JsonEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04X", c);
                out += code;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::string Prefix(int32_t kind, int32_t serviceId) {
    return ZEROMQ::FormatPushMessage(kind, serviceId, true, std::string());
}

}  // namespace

// ---- names, time, report texts -----------------------------------------------------------

std::string ModuleDisplayName(int32_t moduleId) {
    if (moduleId >= 1000) {
        if (const ModuleRow* row = FindModuleRow(static_cast<uint32_t>(moduleId)))
            return row->label[0] != '\0' ? row->label : row->shortName;
        if (moduleId >= 1100 && moduleId <= 1199) return "Hostel " + std::to_string(moduleId - 1100);
        if (moduleId >= 1200 && moduleId <= 1299) return "PMSLink " + std::to_string(moduleId - 1200);
    }
    return std::to_string(moduleId);
}

ActivityTime ActivityTime::From(const PLATFORM::SYSTEMTIME& t, int32_t utcOffsetMinutes) {
    ActivityTime result;
    char text[64];
    std::snprintf(text, sizeof text, "%04u/%02u/%02u", t.wYear, t.wMonth, t.wDay);
    result.date = text;
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
    result.time = text;
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    result.timestamp = text;
    if (utcOffsetMinutes == 0) {
        result.timestamp += "Z";
    } else {
        int32_t magnitude = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
        std::snprintf(text, sizeof text, "%c%02d:%02d", utcOffsetMinutes < 0 ? '-' : '+', magnitude / 60,
                      magnitude % 60);
        result.timestamp += text;
    }
    return result;
}

ActivityTime ActivityTime::Now() {
    PLATFORM::SYSTEMTIME now;
    PLATFORM::GetLocalTime(now);
    PLATFORM::TimeZoneInfo zone;
    int32_t offset = 0;
    if (PLATFORM::GetTimeZoneInfo(zone)) offset = -(zone.bias + (zone.daylightNow ? zone.daylightBias : 0));
    return From(now, offset);
}

std::string BuildActivityReport(int32_t kind, int32_t serviceId, int32_t category, int32_t eventCode,
                                const std::string& serviceName, const std::string& text,
                                const ActivityValues* values, const ActivityTime& time) {
    Poco::JSON::Object report;   // keys kept in alphabetical order
    report.set("category", category);
    report.set("date", time.date);
    report.set("event", eventCode);
    if (values && !values->empty()) {
        try {
            Poco::JSON::Object::Ptr message = new Poco::JSON::Object;
            for (const auto& entry : *values) message->set(entry.first, entry.second);
            std::ostringstream probe;
            message->stringify(probe, 0);   // values that cannot be written leave no "message"
            report.set("message", message);
        } catch (const Poco::Exception&) {
        } catch (const std::exception&) {
        }
    } else if (!text.empty() && text[0] == '{') {
        Poco::Dynamic::Var parsed;
        bool embedded = false;
        try {
            Poco::JSON::Parser parser;
            parsed = parser.parse(text);
            embedded = parsed.type() == typeid(Poco::JSON::Object::Ptr);
        } catch (const Poco::Exception&) {
        } catch (const std::exception&) {
        }
        if (embedded) report.set("message", parsed);
        else report.set("message", text);
    } else {
        report.set("message", text);
    }
    report.set("service_id", serviceId);
    report.set("service_name", serviceName);
    report.set("time", time.time);
    report.set("timestamp", time.timestamp);

    std::ostringstream json;
    report.stringify(json, 0);
    // Every "/" inside a string as "\/" (outside strings JSON has none).
    std::string compact = json.str();
    std::string escaped;
    escaped.reserve(compact.size() + 16);
    for (char c : compact) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return Prefix(kind, serviceId) + escaped;
}

std::string BuildActivityFallback(int32_t kind, int32_t serviceId, int32_t category, int32_t eventCode,
                                  const std::string& serviceName, const std::string& text,
                                  const ActivityTime& time) {
    std::string id = std::to_string(serviceId);
    std::string out = Prefix(kind, serviceId);
    out += "{ ";
    out += "\"product_id\":1";
    out += ",\"service_id\":" + id;
    out += ",\"type\":" + std::to_string(eventCode);
    out += ",\"service_id\":" + id;
    out += ",\"code\":" + std::to_string(category);
    out += ",\"date\":\"" + JsonEscape(time.date) + "\"";
    out += ",\"time\":\"" + JsonEscape(time.time) + "\"";
    out += ",\"timestamp\":\"" + JsonEscape(time.timestamp) + "\"";
    out += ",\"service_name\":\"" + JsonEscape(serviceName) + "\"";
    out += ",\"message\":\"" + JsonEscape(text) + "\"";
    out += "}";
    return out;
}

WorkStack<std::string>& ActivityTextQueue() { return detail::Globals()->activityQueue; }

// ---- ActivityBase ------------------------------------------------------------------------

ActivityBase::ActivityBase(int32_t serviceId, int32_t kind)
    : serviceId_(serviceId), serviceName_(ModuleDisplayName(serviceId)), kind_(kind),
      activity_(this, &ActivityBase::RunSender) {}

ActivityBase::~ActivityBase() {
    if (activity_.isRunning()) {
        // The wake text first, so the sender does not sit out its one-second pop.
        ActivityBase::Stop();
        activity_.wait();
    }
}

void ActivityBase::Start() {
    std::call_once(g_exitStopRegistered, [] {
        // Built before the handler is registered, so the queue outlives the senders at exit.
        detail::Globals();
        Poco::ThreadPool::defaultPool();
        std::atexit(StopSendersAtExit);
    });
    activity_.start();
}

void ActivityBase::Stop() {
    activity_.stop();
    PushText(std::string());
}

bool ActivityBase::SenderRunning() { return g_senderRunning.load(); }

void ActivityBase::Post(int32_t kind, int32_t serviceId, int32_t category, int32_t eventCode,
                        const std::string& serviceName, const std::string& text, const ActivityValues* values) {
    if (!g_senderRunning.load()) {
        try {
            Start();
        } catch (const Poco::Exception&) {
        } catch (const std::exception&) {
        }
        return;
    }
    if (serviceId <= 0) return;
    ActivityTime time = ActivityTime::Now();
    std::string report;
    try {
        report = BuildActivityReport(kind, serviceId, category, eventCode, serviceName, text, values, time);
    } catch (...) {
        report = BuildActivityFallback(kind, serviceId, category, eventCode, serviceName, text, time);
    }
    PushText(report);
}

void ActivityBase::RunSender() {
    if (g_senderRunning.exchange(true)) return;   // one sender per process
    detail::FoundationGlobals* globals = detail::Globals();
    if (globals) {
        std::string endpoint = ZEROMQ::CollectorEndpoint();
        ZEROMQ::ZPushService push;
        while (!activity_.isStopped() && !g_exiting.load()) {
            std::string text = globals->activityQueue.Pop(kActivityPopWaitMs, std::string());
            if (text.empty()) continue;
            endpoint = ZEROMQ::CollectorEndpoint();
            push.Send(endpoint, text);
        }
        push.Close(endpoint);
        globals->activityQueue.Clear();
    }
    g_senderRunning.store(false);
}

// ---- ActivityDisplay ---------------------------------------------------------------------

ActivityDisplay::ActivityDisplay(int32_t serviceId, int32_t kind) : ActivityBase(serviceId, kind) {}

ActivityDisplay::~ActivityDisplay() {
    if (busy_) Idle();
}

void ActivityDisplay::Show(const std::string& text) {
    Post(kActivityDisplay, serviceId_, 0, 0, serviceName_, text);
}

void ActivityDisplay::Clear() { Show(std::string()); }
void ActivityDisplay::Idle() { Show("Idle"); }
void ActivityDisplay::Shutdown() { Show("Shutdown"); }

// ---- ActivityEvent -----------------------------------------------------------------------

ActivityEvent::ActivityEvent(int32_t serviceId, int32_t eventCode, const std::string& text)
    : ActivityBase(serviceId, kActivityEvent) {
    Post(kActivityEvent, serviceId_, kActivityEventCategory, eventCode, serviceName_, text);
}

void ActivityEvent::Event(int32_t category, int32_t eventCode, const std::string& text) {
    Post(kActivityDisplay, serviceId_, category, eventCode, serviceName_, text);
    if (!values_.empty()) {
        Post(kActivityEvent, serviceId_, category, eventCode, serviceName_, std::string(), &values_);
        values_.clear();
    } else {
        Post(kActivityEvent, serviceId_, category, eventCode, serviceName_, text);
    }
}

void ActivityEvent::PostEvent(int32_t category, int32_t eventCode, const std::string& text) {
    Post(kActivityEvent, serviceId_, category, eventCode, serviceName_, text, values_.empty() ? nullptr : &values_);
    values_.clear();
}

void ActivityEvent::Set(const std::string& key, const Poco::Dynamic::Var& value) {
    detail::MutexGuard guard(mutex_, detail::kWaitForever);
    values_.emplace(key, value);   // an existing key keeps its first value
}

// ---- activity thread ---------------------------------------------------------------------

void ActivityThread() {
    ++g_activityThreads;
    // The exit handler did not wait for a thread that had not counted itself yet: such a thread
    // ends here instead of starting a sender while the process goes.
    if (!g_activityThreadsStopping.load()) {
        ZEROMQ::ZContext context(true);
        SEMAPHORE::EventSemaphore stop;
        stop.Create(StopEventName());
        {
            // Hosts the sender; its own reports (service -1) are dropped.
            ActivityDisplay display(-1, kActivityDisplay);
            try {
                display.Start();
            } catch (const Poco::Exception&) {
            } catch (const std::exception&) {
            }
            if (stop.Handle()) PLATFORM::WaitForSingleObject(stop.Handle(), PLATFORM::INFINITE);
        }
    }
    --g_activityThreads;
}

void ActivityThreadExit() {
    g_activityThreadsStopping.store(true);
    {
        ActivityDisplay wake(-1, kActivityDisplay);
        wake.Stop();
    }
    // Set, not pulsed: a thread that is not waiting yet still sees it. Created when missing and
    // held open until the thread has ended, so a thread that has not made it yet finds it set.
    SEMAPHORE::EventSemaphore stop;
    if (stop.Create(StopEventName())) PLATFORM::SetEvent(stop.Handle());
    WaitUntil([] { return g_activityThreads.load() == 0; }, kExitWaitMs);
}

}  // namespace PLUTIL
