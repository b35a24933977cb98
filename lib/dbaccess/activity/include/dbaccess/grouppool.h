#pragma once
// The lease on a tenant's pool of group mailboxes: one document of "grouppool" whose "_id" is the
// tenant id, with the "owner" that holds it (a random text of the run), when it was "taken" and
// when its holder last "renewed" it. Every change of state of a pool mailbox (taken for a group
// id, joined by its name, handed back) is decided while the lease of its tenant is held, so that
// runs at once decide one after another. The document is there only while a run holds the lease.
//
// The holder renews the lease while it works; a lease whose owner and renewal stay the same for
// the lease time is taken to be left by a run that died, and is taken over. A holder that was
// held up that long may thus lose it unseen until its next renewal: every write it makes under
// the lease is guarded by what it read (see lost()).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

class GroupPoolLease : public MongoDBBase {
public:
    // A lease that keeps one owner and one renewal this long is taken over.
    static constexpr std::chrono::milliseconds kLease{10000};
    // How long a run waits for the lease.
    static constexpr std::chrono::milliseconds kWait{30000};

    // The lease time of the leases this process takes without naming one (kLease unless set);
    // tests shorten it.
    static std::chrono::milliseconds DefaultLease();
    static void SetDefaultLease(std::chrono::milliseconds lease);

    // Takes the lease of the tenant, waiting while other runs hold it (wait at most); a holder
    // seen unchanged for lease is taken to have died. Once held, it is renewed every third of the
    // lease time until it is given back.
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
    // A renewal found that another run took it over: nothing more may be written under it. A
    // lease can be lost before a renewal tells it, so writes are guarded by what was read.
    bool lost() const { return lost_; }

private:
    enum class Try { Held, Taken, Failed };
    // What a waiter watches: a holder that changes neither its "owner" nor its "renewed" (taken
    // as stored, whatever their types) is taken to have died.
    struct Holder {
        bool stored = false;
        std::string owner;  // the owner's text; empty when it is none
        KeySnapshot keys;   // "owner" and "renewed" as stored
        bool operator==(const Holder& other) const { return stored == other.stored && keys == other.keys; }
        bool operator!=(const Holder& other) const { return !(*this == other); }
    };

    // One insert of the lease document: held, taken by another run, or the database failed.
    Try insert();
    // The holder stored now (none: stored false). False when the database failed the read.
    bool readHolder(Holder& holder);
    // Takes over the lease from that holder, while it is still stored so.
    Try takeOver(const Holder& holder);
    // Renews the lease every third of its time until it is given back or lost.
    void keepAlive();

    std::string tenantId_;
    std::chrono::milliseconds lease_;
    std::string owner_;
    bool held_ = false;
    std::string why_;
    std::atomic<bool> lost_{false};
    std::mutex keeperLock_;
    std::condition_variable keeperWake_;
    bool stopping_ = false;
    std::thread keeper_;
};

}  // namespace DBACCESS
