#pragma once
// The lease on a tenant's pool of group mailboxes: one document of "grouppool" whose "_id" is the
// tenant id, with the "owner" that holds it (a random text of the run) and when it was "taken".
// Every change of state of a pool mailbox (taken for a group id, joined by its name, handed back)
// is decided while the lease of its tenant is held, so that runs at once decide one after another.
// The document is there only while a run holds the lease.
#include <chrono>
#include <string>

#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

class GroupPoolLease : public MongoDBBase {
public:
    // A holder that keeps one owner this long is taken to have died, and its lease is taken over.
    static constexpr std::chrono::milliseconds kLease{10000};
    // How long a run waits for the lease.
    static constexpr std::chrono::milliseconds kWait{30000};

    // Takes the lease of the tenant, waiting while other runs hold it (wait at most); a holder
    // seen with one owner for lease is taken to have died.
    explicit GroupPoolLease(const std::string& tenantId, std::chrono::milliseconds lease = kLease,
                            std::chrono::milliseconds wait = kWait);
    // Gives it back.
    ~GroupPoolLease() override;
    GroupPoolLease(const GroupPoolLease&) = delete;
    GroupPoolLease& operator=(const GroupPoolLease&) = delete;

    bool held() const { return held_; }
    // Why it is not held: the database failed, or other runs held it for the whole wait.
    const std::string& why() const { return why_; }

private:
    enum class Try { Held, Taken, Failed };
    // One insert of the lease document: held, taken by another run, or the database failed.
    Try insert();
    // The owner stored now; empty when none. False when the database failed the read.
    bool readOwner(std::string& owner);
    // Takes over the lease from that owner, while it still holds it.
    Try takeOver(const std::string& owner);

    std::string tenantId_;
    std::chrono::milliseconds lease_;
    std::string owner_;
    bool held_ = false;
    std::string why_;
};

}  // namespace DBACCESS
