#pragma once
// The lease on a tenant's pool of group mailboxes: one document of "grouppool" whose "_id" is the
// tenant id, with the "owner" that holds it (a random text of the run), when it was "taken", when
// its holder last "renewed" it and when it "expires", all three on the database server's clock.
// Every change of state of a pool mailbox (taken for a group id, joined by its name, handed back)
// is decided while the lease of its tenant is held, so that runs at once decide one after another.
// The document is there only while a run holds it.
//
// A free lease is stored by an upsert whose query holds only equalities (the tenant and this
// run's owner), which fails on the unique "_id" while another lease is stored. A stored lease is
// taken over by one conditional command judged on the server's clock, once the server's time has
// reached its end and a grace more. Its holder renews it on a fixed schedule while it is still
// making database calls. Every write a holder makes under it carries the lease's end as the
// server told it (WriteLimit): the server refuses the write once its own time has reached that
// end, so a write that reaches it after a take-over matches nothing, whatever document it touches.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <Poco/Timestamp.h>

#include "dbaccess/mongodbaccess.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

class GroupPoolLease : public MongoDBBase, public WriteFence, private CallWatch {
public:
    // How long a lease lasts after its taking or its last renewal, on the server's clock.
    static constexpr std::chrono::milliseconds kLease{10000};
    // How long past its end a lease is still not taken over: a write that started on the server
    // before the end may still be applied meanwhile. A tenth of the lease, at most this.
    static constexpr std::chrono::milliseconds kGrace{1000};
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
    // lost). Asked before each write under the lease. A write asked for, or a database call the
    // holding thread starts, once a third of the lease time has passed since the taking starts
    // the keep-alive: at every third of the lease time from the taking, it renews the lease when
    // the holder asked or started one since the last such point.
    Poco::Timestamp WriteLimit() const override;
    // True once the keep-alive runs (tests).
    bool renewing() const { return keeperStarted_; }

private:
    enum class Try { Held, Taken, Failed };
    // What a waiter tries next.
    enum class Next { Wait, Store, TakeOver };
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

    // Stores the lease when none is (Taken when one is).
    Try store();
    // Takes over a stored lease whose end and grace have passed on the server's clock.
    Try takeOver();
    // Takes the lease stored as the query says; upsert: or stores it anew when none is.
    Try takeWhere(const Poco::MongoDB::Document& query, bool upsert = false);
    // The lease of the tenant while that owner holds it.
    Poco::MongoDB::Document heldBy(const std::string& owner) const;
    // The command taking or renewing the lease where query matches; its new end goes to end.
    // Held, Taken (matched nothing, or a lease is stored under the id) or Failed (why in
    // record.lastError). A reply with a write concern error is a failure.
    Try send(MongoDBBase& record, const Poco::MongoDB::Document& query, bool upsert, bool renewal,
             Poco::Timestamp& end) const;
    // The holder stored now (none: stored false). False when the database failed the read.
    bool readHolder(Holder& holder);
    // A database call of the holding thread.
    void OnDatabaseCall() override;
    // The holder is at work: counted for the keep-alive, which starts once a third of the lease
    // time has passed since the taking.
    void atWork() const;
    // Starts the keep-alive; a lease whose keep-alive cannot start is given back and lost.
    void startKeeper() const;
    // Marks the lease for the next run of the process to take over at once, when nothing was
    // written under it.
    void leave() const;
    // Renews the lease on its schedule until it is given back or lost.
    void keepAlive();
    // Deletes the lease document while it is this run's; false when the database failed.
    bool giveBack(std::string& error);

    std::string tenantId_;
    std::chrono::milliseconds lease_;
    std::chrono::milliseconds grace_;
    std::string owner_;
    bool held_ = false;
    std::string why_;
    std::chrono::steady_clock::time_point takenAt_;
    mutable std::atomic<bool> lost_{false};
    // The end as last told, in microseconds since the epoch.
    mutable std::atomic<Poco::Timestamp::TimeVal> end_{0};
    mutable std::atomic<bool> keeperStarted_{false};
    // Writes asked for and database calls started by the holder.
    mutable std::atomic<uint64_t> work_{0};
    // A write limit was handed out: something may have been written under the lease.
    mutable std::atomic<bool> wrote_{false};
    mutable std::mutex keeperLock_;
    std::condition_variable keeperWake_;
    bool stopping_ = false;
    mutable std::thread keeper_;
};

}  // namespace DBACCESS
