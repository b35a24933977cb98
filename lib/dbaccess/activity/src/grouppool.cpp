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

// Leases of this process under which nothing was written and which it could not give back, or
// whose taking the database may have kept although it failed: the next run of the process takes
// them over at once.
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

// How often a waiter tries to take a stored lease whose end has not come on its own clock.
constexpr std::chrono::milliseconds kTakeEvery{250};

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
      grace_(std::min(kGrace, std::chrono::duration_cast<std::chrono::milliseconds>(lease / 10))),
      owner_(Poco::UUIDGenerator::defaultGenerator().createRandom().toString()) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait;
    // Taking it is no work of another hold of this thread.
    const QuietCalls quiet;
    // A waiter reads the stored lease and tries to take it (a write) only when it is gone, when its
    // end and the grace have passed on this process's clock, or every so often whatever that clock
    // says: the server decides. A lease stored without an end is watched: its holder, since when.
    const auto tryEvery = std::min(std::max(lease / 4, std::chrono::milliseconds(1)), kTakeEvery);
    Holder seen;
    Clock::time_point seenSince;
    Clock::time_point lastTry;
    Next next = Next::Store;
    while (true) {
        Try result = Try::Taken;
        bool gone = false;
        if (next != Next::Wait) {
            takenAt_ = lastTry = Clock::now();
            result = next == Next::Store ? store() : takeOver();
        }
        next = Next::Wait;
        if (result == Try::Taken) {
            Holder holder;
            if (!readHolder(holder)) {
                result = Try::Failed;
            } else if (!holder.stored) {
                next = Next::Store;  // given back meanwhile: tried again at once
                gone = true;
            } else if (!holder.owner.empty() && TakeLeft(holder.owner)) {
                takenAt_ = Clock::now();
                result = takeWhere(heldBy(holder.owner));
                if (result == Try::Failed) MarkLeft(holder.owner);  // still this process's to take over
            } else if (!holder.timed) {
                if (holder != seen) {
                    seen = holder;
                    seenSince = Clock::now();
                } else if (Clock::now() - seenSince >= lease) {
                    Poco::MongoDB::Document query;
                    query.add("_id", tenantId_);
                    holder.keys.AddGuard(query);
                    takenAt_ = Clock::now();
                    result = takeWhere(query);
                }
            } else if (Poco::Timestamp() >= holder.expires + Poco::Timespan(grace_.count() * 1000) ||
                       Clock::now() - lastTry >= tryEvery) {
                next = Next::TakeOver;
            }
        }
        if (result == Try::Held) {
            held_ = true;
            Watch();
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
        if (!gone) Pause();
    }
}

GroupPoolLease::~GroupPoolLease() {
    if (!held_) return;
    Unwatch();
    if (keeperStarted_) {
        {
            std::lock_guard<std::mutex> guard(keeperLock_);
            stopping_ = true;
        }
        keeperWake_.notify_all();
        keeper_.join();
    }
    if (lost_) return;  // another run's now, or given back already
    std::string error;
    if (giveBack(error)) return;
    leave();
    TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
              "%s(%d) The group pool lease of tenant %s was not given back; it lapses in %d ms. Error: %s.",
              PL_FUNC, __LINE__, PLUTIL::EscapeControls(tenantId_).c_str(), static_cast<int>(lease_.count()),
              PLUTIL::EscapeControls(PLUTIL::MaskSecrets(error)).c_str());
}

bool GroupPoolLease::giveBack(std::string& error) {
    const QuietCalls quiet;
    bool matched = false;
    try {
        return DeleteMatching(heldBy(owner_), matched, error, PL_FUNC, __LINE__) == DB_OK;
    } catch (const std::exception& e) {
        error = ExceptionText(e);
    }
    return false;
}

Poco::Timestamp GroupPoolLease::WriteLimit() const {
    if (!held_ || lost_) return Poco::Timestamp(0);
    atWork();
    const Poco::Timestamp limit(lost_ ? 0 : end_.load());
    if (limit != Poco::Timestamp(0)) wrote_ = true;
    return limit;
}

void GroupPoolLease::OnDatabaseCall() {
    if (held_ && !lost_) atWork();
}

void GroupPoolLease::atWork() const {
    ++work_;
    if (!keeperStarted_ && std::chrono::steady_clock::now() - takenAt_ >= lease_ / 3) startKeeper();
}

void GroupPoolLease::leave() const {
    if (!wrote_) MarkLeft(owner_);
}

void GroupPoolLease::startKeeper() const {
    auto* self = const_cast<GroupPoolLease*>(this);
    try {
        keeper_ = std::thread([self] { self->keepAlive(); });
        keeperStarted_ = true;
        return;
    } catch (const std::exception& e) {
        // Lost first: the give-back's own call must not try to start it again.
        lost_ = true;
        std::string error;
        const bool givenBack = self->giveBack(error);
        if (!givenBack) leave();
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
                  "%s(%d) The group pool lease of tenant %s could not be kept (%s); it was %s.", PL_FUNC, __LINE__,
                  PLUTIL::EscapeControls(tenantId_).c_str(), PLUTIL::EscapeControls(e.what()).c_str(),
                  givenBack ? "given back" : "left to lapse");
    }
}

void GroupPoolLease::keepAlive() {
    // A record of its own: the holder's connection stays the holder's. It connects at its first
    // renewal.
    MongoDBBase renewal("grouppool");
    const auto period = std::max(lease_ / 3, std::chrono::milliseconds(1));
    // Renewals fall on a fixed schedule from the taking; one that is due goes at once. A point at
    // which the holder has done nothing since the last one renews nothing: a hold stalled inside
    // one call lets its lease run out.
    auto next = takenAt_ + period;
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(keeperLock_);
    while (!keeperWake_.wait_until(lock, next, [this] { return stopping_; })) {
        const uint64_t work = work_.load();
        if (work == seen) {
            const auto now = std::chrono::steady_clock::now();
            while (next <= now) next += period;
            continue;
        }
        seen = work;
        lock.unlock();
        Poco::Timestamp end(0);
        const Try result = send(renewal, heldBy(owner_), false, true, end);
        lock.lock();
        if (result == Try::Held && end.epochMicroseconds() > end_.load()) end_ = end.epochMicroseconds();
        if (result == Try::Taken) {
            lost_ = true;
            TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
                      "%s(%d) The group pool lease of tenant %s was taken over by another run.", PL_FUNC, __LINE__,
                      PLUTIL::EscapeControls(tenantId_).c_str());
            return;
        }
        // A renewal the database failed is tried again at the next point.
        const auto now = std::chrono::steady_clock::now();
        while (next <= now) next += period;
    }
}

GroupPoolLease::Try GroupPoolLease::store() {
    // Equalities only, as an upsert's query must be: inserted while none is stored, else refused
    // on "_id".
    return takeWhere(heldBy(owner_), true);
}

GroupPoolLease::Try GroupPoolLease::takeOver() {
    Poco::MongoDB::Document query;
    query.add("_id", tenantId_);
    // Only once the server's time has reached its end and the grace; a lease stored without an
    // end as a time is left to the waiters' watch.
    Poco::MongoDB::Document::Ptr isTime = new Poco::MongoDB::Document();
    isTime->add("$type", std::string("date"));
    query.add("expires", isTime);
    Poco::MongoDB::Array::Ptr sum = new Poco::MongoDB::Array();
    sum->add("0", std::string("$expires"));
    sum->add("1", static_cast<Poco::Int64>(grace_.count()));
    Poco::MongoDB::Document::Ptr endAndGrace = new Poco::MongoDB::Document();
    endAndGrace->add("$add", sum);
    AddServerTimeCondition(query, "$gte", endAndGrace);
    return takeWhere(query);
}

GroupPoolLease::Try GroupPoolLease::takeWhere(const Poco::MongoDB::Document& query, bool upsert) {
    Poco::Timestamp end(0);
    const Try result = send(*this, query, upsert, false, end);
    if (result == Try::Held) end_ = end.epochMicroseconds();
    return result;
}

Poco::MongoDB::Document GroupPoolLease::heldBy(const std::string& owner) const {
    Poco::MongoDB::Document query;
    query.add("_id", tenantId_);
    query.add("owner", owner);
    return query;
}

GroupPoolLease::Try GroupPoolLease::send(MongoDBBase& record, const Poco::MongoDB::Document& query, bool upsert,
                                         bool renewal, Poco::Timestamp& end) const {
    // One pipeline update, so that every time in it is the server's.
    Poco::MongoDB::Document::Ptr set = new Poco::MongoDB::Document();
    if (!renewal) {
        set->add("owner", owner_);
        set->add("taken", std::string("$$NOW"));
    }
    set->add("renewed", std::string("$$NOW"));
    Poco::MongoDB::Array::Ptr sum = new Poco::MongoDB::Array();
    sum->add("0", std::string("$$NOW"));
    sum->add("1", static_cast<Poco::Int64>(lease_.count()));
    Poco::MongoDB::Document::Ptr expires = new Poco::MongoDB::Document();
    expires->add("$add", sum);
    set->add("expires", expires);
    Poco::MongoDB::Document::Ptr stage = new Poco::MongoDB::Document();
    stage->add("$set", set);
    Poco::MongoDB::Array::Ptr pipeline = new Poco::MongoDB::Array();
    pipeline->add("0", stage);
    Poco::MongoDB::Document::Ptr fields = new Poco::MongoDB::Document();
    fields->add<Poco::Int32>("expires", 1);
    Poco::MongoDB::Document command;
    command.add("findAndModify", collection);
    command.add("query", Poco::MongoDB::Document::Ptr(new Poco::MongoDB::Document(query)));
    command.add("update", pipeline);
    command.add("upsert", upsert);
    command.add("new", true);
    command.add("fields", fields);

    record.lastError.clear();
    if (!record.Connect()) {
        record.lastError = "Unable to connect to the database";
        return Try::Failed;
    }
    Poco::MongoDB::Document::Ptr reply;
    try {
        reply = record.connection->Command(DatabaseName(), command);
    } catch (const MongoDBException& e) {
        if (e.code() == kDuplicateKey) return Try::Taken;  // a live lease is stored under the id
        record.lastError = ExceptionText(e);
    } catch (const std::exception& e) {
        record.lastError = ExceptionText(e);
    }
    if (reply.isNull()) {
        if (record.lastError.empty()) record.lastError = "Database write failed";
        return Try::Failed;
    }
    // Made, but not as durably as asked: no lease to rely on.
    if (reply->exists("writeConcernError")) {
        record.lastError = "write concern error";
        if (reply->isType<Poco::MongoDB::Document::Ptr>("writeConcernError")) {
            const std::string text = TextOf(*reply->get<Poco::MongoDB::Document::Ptr>("writeConcernError"), "errmsg");
            if (!text.empty()) record.lastError = text;
        }
        return Try::Failed;
    }
    if (!reply->exists("value") || !reply->isType<Poco::MongoDB::Document::Ptr>("value")) return Try::Taken;
    Poco::MongoDB::Document::Ptr value = reply->get<Poco::MongoDB::Document::Ptr>("value");
    if (value.isNull() || !value->exists("expires") || !value->isType<Poco::Timestamp>("expires")) {
        record.lastError = "The group pool lease was stored without its end";
        return Try::Failed;
    }
    end = value->get<Poco::Timestamp>("expires");
    return Try::Held;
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
    holder.timed = document.exists("expires") && document.isType<Poco::Timestamp>("expires");
    if (holder.timed) holder.expires = document.get<Poco::Timestamp>("expires");
    holder.owner = TextOf(document, "owner");
    holder.keys = KeySnapshot({"owner", "renewed"}, document);
    return true;
}

}  // namespace DBACCESS
