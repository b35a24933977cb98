#include "dbaccess/grouppool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <Poco/UUIDGenerator.h>

#include "foundation/helpers.h"
#include "foundation/mask.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"

namespace DBACCESS {

namespace {

constexpr int32_t kDuplicateKey = 11000;

// Leases of this process that it could not give back, or whose taking the database may have kept
// although it failed: the next run of the process takes them over at once.
std::mutex& LeftLock() {
    static std::mutex lock;
    return lock;
}
std::set<std::string>& Left() {
    static auto* owners = new std::set<std::string>();
    return *owners;
}
void MarkLeft(const std::string& owner) {
    std::lock_guard<std::mutex> guard(LeftLock());
    Left().insert(owner);
}
bool TakeLeft(const std::string& owner) {
    std::lock_guard<std::mutex> guard(LeftLock());
    return Left().erase(owner) != 0;
}

// A pause of one to four milliseconds, so that waiting runs fall out of step.
void Pause() {
    thread_local std::minstd_rand random(std::random_device{}());
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 3000));
}

// The text of a key of the lease document; empty when it is absent or no text.
std::string TextOf(Poco::MongoDB::Document& document, const std::string& key) {
    return document.exists(key) && document.isType<std::string>(key) ? document.get<std::string>(key) : std::string();
}

std::atomic<int64_t>& DefaultLeaseMs() {
    static std::atomic<int64_t> ms{GroupPoolLease::kLease.count()};
    return ms;
}

}  // namespace

std::chrono::milliseconds GroupPoolLease::DefaultLease() { return std::chrono::milliseconds(DefaultLeaseMs().load()); }

void GroupPoolLease::SetDefaultLease(std::chrono::milliseconds lease) { DefaultLeaseMs() = lease.count(); }

GroupPoolLease::GroupPoolLease(const std::string& tenantId) : GroupPoolLease(tenantId, DefaultLease()) {}

GroupPoolLease::GroupPoolLease(const std::string& tenantId, std::chrono::milliseconds lease,
                               std::chrono::milliseconds wait)
    : MongoDBBase("grouppool"), tenantId_(tenantId), lease_(lease),
      owner_(Poco::UUIDGenerator::defaultGenerator().createRandom().toString()) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait;
    Holder seen;  // the holder watched, since when
    Clock::time_point seenSince;
    while (true) {
        Try result = insert();
        if (result == Try::Taken) {
            Holder holder;
            if (!readHolder(holder)) {
                result = Try::Failed;
            } else if (!holder.owner.empty() && TakeLeft(holder.owner)) {
                result = takeOver(holder);
                if (result == Try::Failed) MarkLeft(holder.owner);  // still this process's to take over
            } else if (holder.stored && holder == seen && Clock::now() - seenSince >= lease) {
                result = takeOver(holder);
            } else if (holder != seen) {
                seen = holder;
                seenSince = Clock::now();
            }
        }
        if (result == Try::Held) {
            held_ = true;
            keeper_ = std::thread([this] { keepAlive(); });
            return;
        }
        if (result == Try::Failed) {
            MarkLeft(owner_);
            why_ = "the database failed: " + (lastError.empty() ? std::string("Unable to connect to the database") : lastError);
            return;
        }
        if (Clock::now() >= deadline) {
            why_ = "other runs held it for " + std::to_string(wait.count()) + " ms";
            return;
        }
        Pause();
    }
}

GroupPoolLease::~GroupPoolLease() {
    if (!held_) return;
    {
        std::lock_guard<std::mutex> guard(keeperLock_);
        stopping_ = true;
    }
    keeperWake_.notify_all();
    keeper_.join();
    if (lost_) return;  // another run's now
    Poco::MongoDB::Document selector;
    selector.add("_id", tenantId_);
    selector.add("owner", owner_);
    bool matched = false;
    std::string error;
    try {
        if (DeleteMatching(selector, matched, error, PL_FUNC, __LINE__) == DB_OK) return;
    } catch (const std::exception& e) {
        error = ExceptionText(e);
    }
    MarkLeft(owner_);
    TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
              "%s(%d) The group pool lease of tenant %s was not given back; it lapses in %d ms. Error: %s.",
              PL_FUNC, __LINE__, PLUTIL::EscapeControls(tenantId_).c_str(), static_cast<int>(lease_.count()),
              PLUTIL::EscapeControls(PLUTIL::MaskSecrets(error)).c_str());
}

void GroupPoolLease::keepAlive() {
    // A record of its own: the holder's connection stays the holder's.
    MongoDBBase renewal("grouppool");
    std::unique_lock<std::mutex> lock(keeperLock_);
    const auto period = std::max(lease_ / 3, std::chrono::milliseconds(1));
    while (!keeperWake_.wait_for(lock, period, [this] { return stopping_; })) {
        lock.unlock();
        Poco::MongoDB::Document selector;
        selector.add("_id", tenantId_);
        selector.add("owner", owner_);
        Poco::MongoDB::Document::Ptr set = new Poco::MongoDB::Document();
        set->add("renewed", StoredTimeNow());
        Poco::MongoDB::Document update;
        update.add("$set", set);
        bool matched = false;
        std::string error;
        int result = DB_WRITE_FAILED;
        try {
            result = renewal.UpdateMatching(selector, update, matched, error, PL_FUNC, __LINE__);
        } catch (const std::exception&) {
            result = DB_WRITE_FAILED;  // tried again at the next renewal
        }
        lock.lock();
        if (result == DB_OK && !matched) {
            lost_ = true;
            TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
                      "%s(%d) The group pool lease of tenant %s was taken over by another run.", PL_FUNC, __LINE__,
                      PLUTIL::EscapeControls(tenantId_).c_str());
            return;
        }
    }
}

GroupPoolLease::Try GroupPoolLease::insert() {
    int32_t code = 0;
    std::string error;
    const int result = SendWrite(
        [&](MongoConnection& c) {
            Poco::MongoDB::Document document;
            document.add("_id", tenantId_);
            document.add("owner", owner_);
            document.add("taken", StoredTimeNow());
            WriteResult written = c.Insert(DatabaseName(), collection, document);
            code = written.code;
            return written;
        },
        error, PL_FUNC, __LINE__);
    if (result == DB_OK) return Try::Held;
    return code == kDuplicateKey ? Try::Taken : Try::Failed;
}

bool GroupPoolLease::readHolder(Holder& holder) {
    holder = Holder();
    Poco::MongoDB::Document filter;
    filter.add("_id", tenantId_);
    Poco::MongoDB::Document::Vector found;
    try {
        found = FindDocuments(filter);
    } catch (const std::exception& e) {
        lastError = ExceptionText(e);
        return false;
    }
    if (ReadFailed()) return false;
    if (found.empty() || found.front().isNull()) return true;
    Poco::MongoDB::Document& document = *found.front();
    holder.stored = true;
    holder.owner = TextOf(document, "owner");
    holder.keys = KeySnapshot({"owner", "renewed"}, document);
    return true;
}

GroupPoolLease::Try GroupPoolLease::takeOver(const Holder& holder) {
    Poco::MongoDB::Document selector;
    selector.add("_id", tenantId_);
    holder.keys.AddGuard(selector);
    Poco::MongoDB::Document::Ptr set = new Poco::MongoDB::Document();
    set->add("owner", owner_);
    set->add("taken", StoredTimeNow());
    Poco::MongoDB::Document::Ptr unset = new Poco::MongoDB::Document();
    unset->add("renewed", std::string());
    Poco::MongoDB::Document update;
    update.add("$set", set);
    update.add("$unset", unset);
    bool matched = false;
    std::string error;
    if (UpdateMatching(selector, update, matched, error, PL_FUNC, __LINE__) != DB_OK) return Try::Failed;
    return matched ? Try::Held : Try::Taken;
}

}  // namespace DBACCESS
