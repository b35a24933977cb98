#pragma once
// The lease on a tenant's pool of group mailboxes: one document of "grouppool" whose "_id" is the
// tenant id, with the "owner" that holds it (a random text of the run), when it was "taken", when
// its holder last "renewed" it and when it "expires", all three on the database server's clock.
// Every change of state of a pool mailbox (taken for a group id, joined by its name, handed back)
// is decided while the lease of its tenant is held, so that runs at once decide one after another.
// The document is there only while a run holds the lease.
//
// The lease is taken, and taken over once it has expired, by one conditional command judged on
// the server's clock; its holder renews it on a fixed schedule once a hold lasts that long. Every
// write a holder makes under it carries the lease's end as the server told it (WriteLimit): the
// server refuses the write once its own time has passed that end, so a write that reaches it after
// a take-over matches nothing, whatever document it touches.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <Poco/Timestamp.h>

#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

class GroupPoolLease : public MongoDBBase, public WriteFence {
public:
    // How long a lease lasts after its taking or its last renewal, on the server's clock.
    static constexpr std::chrono::milliseconds kLease{10000};
    // How long a run waits for the lease.
    static constexpr std::chrono::milliseconds kWait{30000};

    // The lease time of the leases this process takes without naming one (kLease unless set);
    // tests shorten it.
    static std::chrono::milliseconds DefaultLease();
    static void SetDefaultLease(std::chrono::milliseconds lease);

    // Takes the lease of the tenant, waiting while other runs hold it (wait at most). A lease
    // stored without an end on the server's clock (stored by hand, or by an older run) is taken
    // over once its owner and renewal stay the same for lease.
    explicit GroupPoolLease(const std::string& tenantId);
    GroupPoolLease(const std::string& tenantId, std::chrono::milliseconds lease,
                   std::chrono::milliseconds wait = kWait);
    // Gives it back.
    ~GroupPoolLease() override;
    GroupPoolLease(const GroupPoolLease&) = delete;
    GroupPoolLease& operator=(const GroupPoolLease&) = delete;

    bool held() const { return held_; }
    // Why it is not held: the database failed, or other runs held it for the whole wait.
    const std::string& why() const { return why_; }
    // A renewal found that another run took it over, or the keep-alive could not start: nothing
    // more may be written under it. A lease can be lost before a renewal tells it; the server
    // refuses the writes then (WriteLimit).
    bool lost() const { return lost_; }
    // The end of the lease on the server's clock as last told (the epoch when it is not held or
    // lost). Asked before each write under the lease: once a third of the lease time has passed
    // since the taking, it starts the keep-alive, which renews it every third of the lease time.
    Poco::Timestamp WriteLimit() const override;
    // True once the keep-alive runs (tests).
    bool renewing() const { return keeperStarted_; }

private:
    enum class Try { Held, Taken, Failed };
    // What a waiter watches of a lease stored without an end: a holder that changes neither its
    // "owner" nor its "renewed" (taken as stored, whatever their types) is taken to have died.
    struct Holder {
        bool stored = false;
        bool timed = false;  // "expires" is a time: the server decides when it is taken over
        Poco::Timestamp expires;
        std::string owner;   // the owner's text; empty when it is none
        KeySnapshot keys;    // "owner" and "renewed" as stored
        bool operator==(const Holder& other) const { return stored == other.stored && keys == other.keys; }
        bool operator!=(const Holder& other) const { return !(*this == other); }
    };

    // One take: stored anew, or over a lease whose end has passed on the server's clock.
    Try take();
    // Takes the lease stored as the query says; upsert: or stores it anew when none is.
    Try takeWhere(const Poco::MongoDB::Document& query, bool upsert = false);
    // The lease of the tenant while that owner holds it.
    Poco::MongoDB::Document heldBy(const std::string& owner) const;
    // The command taking or renewing the lease where query matches; its new end goes to end.
    // Held, Taken (matched nothing, or a live lease is stored under the id) or Failed.
    Try send(MongoDBBase& record, const Poco::MongoDB::Document& query, bool upsert, bool renewal,
             Poco::Timestamp& end);
    // The holder stored now (none: stored false). False when the database failed the read.
    bool readHolder(Holder& holder);
    // Starts the keep-alive; a lease whose keep-alive cannot start is given back and lost.
    void startKeeper() const;
    // Renews the lease on its schedule until it is given back or lost.
    void keepAlive();
    // Deletes the lease document while it is this run's; false when the database failed.
    bool giveBack(std::string& error);

    std::string tenantId_;
    std::chrono::milliseconds lease_;
    std::string owner_;
    bool held_ = false;
    std::string why_;
    std::chrono::steady_clock::time_point takenAt_;
    mutable std::atomic<bool> lost_{false};
    // The end as last told, in microseconds since the epoch.
    mutable std::atomic<Poco::Timestamp::TimeVal> end_{0};
    mutable std::atomic<bool> keeperStarted_{false};
    mutable std::mutex keeperLock_;
    std::condition_variable keeperWake_;
    bool stopping_ = false;
    mutable std::thread keeper_;
};

}  // namespace DBACCESS
