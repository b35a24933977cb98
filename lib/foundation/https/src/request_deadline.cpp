/*
 * Times the reading of HTTP requests on server connections and shuts down the socket of any
 * connection whose request stops arriving in time. The factory creates a DeadlineConnection for
 * each accepted socket; its run registers the socket with one process-wide watch thread at now
 * plus the limit, and points a thread-local at that entry while the ordinary HTTP connection runs.
 * Handlers on that thread push the due time forward with ExtendRequestDeadline or lift it with
 * ClearRequestDeadline. The watch thread sleeps until the earliest due time and shuts down every
 * socket whose time has passed, which ends the blocked read. When run returns, the entry is
 * removed.
 */
#include "https/request_deadline.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace HTTPS {

namespace {

using Clock = std::chrono::steady_clock;

// Shuts down the sockets of connections whose deadline passed, so the read that holds their
// thread ends. One thread for the process; it lives to the end, like the server threads.
class DeadlineWatch {
public:
    // The watch is created on the heap and never deleted, so the detached thread that uses it
    // never sees a destroyed object when the process exits.
    static DeadlineWatch& Instance() {
        static DeadlineWatch* watch = new DeadlineWatch;
        return *watch;
    }

    // Ids start at 1 and only grow under the lock. The notify wakes Run so it recomputes its wait
    // when the new due time is earlier than the one it sleeps toward.
    uint64_t Add(const Poco::Net::StreamSocket& socket, Clock::time_point due) {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t id = ++lastId_;
        entries_.emplace(id, Entry{socket, due});
        wake_.notify_one();
        return id;
    }

    // A new deadline; Clock::time_point::max() for none.
    void Set(uint64_t id, Clock::time_point due) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = entries_.find(id);
        // An id that is no longer present (already shut down and erased by Run, or removed) is
        // ignored.
        if (it != entries_.end()) it->second.due = due;
        wake_.notify_one();
    }

    // No notify is needed: a stale wake-up for a removed entry only costs one extra scan.
    void Remove(uint64_t id) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.erase(id);
    }

private:
    struct Entry {
        Poco::Net::StreamSocket socket;
        Clock::time_point due;
    };

    // The thread captures this; that is sound only because Instance never frees the watch.
    DeadlineWatch() { std::thread([this] { Run(); }).detach(); }

    // Holds the lock except while waiting. Each pass shuts down and erases every expired entry, so
    // a socket is shut down at most once, and then waits until the earliest remaining due time.
    // For example, with entries due 1 ms ago and 200 ms from now, the first is shut down and
    // erased and the thread sleeps about 200 ms.
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            Clock::time_point next = Clock::time_point::max();
            const Clock::time_point now = Clock::now();
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (it->second.due <= now) {
                    try {
                        it->second.socket.shutdown();
                    } catch (const Poco::Exception&) {
                    }
                    it = entries_.erase(it);
                    continue;
                }
                next = std::min(next, it->second.due);
                ++it;
            }
            // Only entries whose due time is max (cleared) or no entries at all: sleep until Add
            // or Set notifies.
            if (next == Clock::time_point::max())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<uint64_t, Entry> entries_;
    uint64_t lastId_ = 0;
};

// The deadline of the request being read on this thread.
struct RequestDeadline {
    uint64_t id;
    std::chrono::milliseconds limit;
};
// Links the handler's thread to its connection's entry; it is null on any thread outside
// DeadlineConnection::run, which makes Extend and Clear no-ops there.
thread_local RequestDeadline* currentDeadline = nullptr;

class DeadlineConnection : public Poco::Net::HTTPServerConnection {
public:
    DeadlineConnection(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                       Poco::Net::HTTPRequestHandlerFactory::Ptr factory, std::chrono::milliseconds limit)
        : HTTPServerConnection(socket, params, factory), limit_(limit) {}

    void run() override {
        // The first deadline covers the request head and starts as the connection starts running.
        RequestDeadline deadline{DeadlineWatch::Instance().Add(socket(), Clock::now() + limit_), limit_};
        // The guard resets the thread-local and removes the entry even when the HTTP run throws,
        // so no later handler on this pooled thread touches a dead id.
        struct Scope {
            RequestDeadline& deadline;
            explicit Scope(RequestDeadline& d) : deadline(d) { currentDeadline = &d; }
            ~Scope() {
                currentDeadline = nullptr;
                DeadlineWatch::Instance().Remove(deadline.id);
            }
        } scope(deadline);
        HTTPServerConnection::run();
    }

private:
    std::chrono::milliseconds limit_;
};

}  // namespace

// Example: with a 5000 ms limit, a call moves the due time to now plus 5000 ms, whatever was left
// of the previous one.
void ExtendRequestDeadline() {
    if (currentDeadline != nullptr)
        DeadlineWatch::Instance().Set(currentDeadline->id, Clock::now() + currentDeadline->limit);
}

void ClearRequestDeadline() {
    // The entry stays registered with a max due time until the connection's run ends.
    if (currentDeadline != nullptr) DeadlineWatch::Instance().Set(currentDeadline->id, Clock::time_point::max());
}

DeadlineConnectionFactory::DeadlineConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
                                                     Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                                                     std::chrono::milliseconds limit)
    : params_(std::move(params)), factory_(std::move(factory)), limit_(limit) {}

Poco::Net::TCPServerConnection* DeadlineConnectionFactory::createConnection(const Poco::Net::StreamSocket& socket) {
    // Each connection gets the same params, handler factory and limit.
    return new DeadlineConnection(socket, params_, factory_, limit_);
}

}  // namespace HTTPS
