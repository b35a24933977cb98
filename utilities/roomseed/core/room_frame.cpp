// The per-room loop, the room read and the tenant maid-code cache of roomseed's operations.
#include "room_frame.h"

#include <cstdio>

#include "dbaccess/installpath.h"
#include "dbaccess/mailboxlookups.h"
#include "dbaccess/plhostel.h"
#include "dbaccess/pltenant.h"
#include "foundation/helpers.h"
#include "foundation/mask.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/roomlock.h"
#include "senders.h"

namespace ROOMSEED {

namespace {

// Trims only spaces, so tenant ids and display texts that differ just by surrounding blanks
// compare equal.
std::string Blankless(const std::string& text) { return PLUTIL::Trim(text, " "); }

}  // namespace

std::string Printable(const std::string& text) { return PLUTIL::EscapeControls(text); }

// Masking runs before escaping, so secret patterns are matched against the raw text rather than
// the escaped form.
std::string ShownError(const std::string& text) { return Printable(PLUTIL::MaskSecrets(text)); }

std::string ShownError(const std::exception& e) { return ShownError(DBACCESS::ExceptionText(e)); }

// Walks the format once and puts the next value in place of each "%s" or "%d". A placeholder with
// no value left is dropped, extra values are ignored, and "%%" gets no special handling. For
// example, Fill("Room %s: %d", {"101"}) gives "Room 101: ".
std::string Fill(const std::string& format, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
            if (next < values.size()) out += values[next++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// progress_ may be null, and every method checks it. Without a window, Next always returns true
// and the run can never be cancelled.
RoomLoop::RoomLoop(OperationHost& host, const std::string& caption, const std::string& unit)
    : host_(host), caption_(caption), unit_(unit), progress_(host.MakeProgress(caption)) {}

RoomLoop::~RoomLoop() {
    // Finish resets progress_ after closing it, so the window is closed here only when Finish was
    // never reached.
    if (progress_) progress_->Close();
}

void RoomLoop::Start(int32_t count) {
    if (!progress_) return;
    progress_->Show();
    progress_->SetRange(count);
}

bool RoomLoop::Next() {
    // Cleared at each step so that the next room's first Fail counts again. This is what keeps
    // each room counted once.
    roomFailed_ = false;
    if (!progress_) return true;
    progress_->StepIt();
    progress_->PumpMessages();
    if (progress_->TakeCancelled()) {
        cancelled_ = true;
        return false;
    }
    return true;
}

void RoomLoop::Status(const std::string& line) {
    if (progress_) progress_->SetStatus(Printable(line));
}

void RoomLoop::Fail(const std::string& why) {
    if (roomFailed_) return;
    roomFailed_ = true;
    FailUnstepped(why);
}

// Counts without looking at or setting roomFailed_, so each call adds one failure. Only the first
// non-empty reason is kept, and an empty first reason becomes "unknown error".
void RoomLoop::FailUnstepped(const std::string& why) {
    ++failures_;
    if (firstError_.empty()) firstError_ = why.empty() ? std::string("unknown error") : why;
}

void RoomLoop::Fail(const std::exception& e, const char* function, int32_t line) {
    const std::string text = DBACCESS::ExceptionText(e);
    // The trace line gets the masked text, but the raw text is stored. Finish masks it again when
    // it reports.
    LogDBError(function, line, ShownError(text));
    Fail(text);
}

RunEnd RoomLoop::Finish() {
    if (progress_) {
        progress_->Close();
        progress_.reset();
    }
    if (failures_ > 0) {
        // The unit is made plural by adding "s". For example, caption "Check out" with 3 failures
        // of unit "room" reports "Check out: 3 rooms failed; first error: …".
        const std::string what = failures_ == 1 ? unit_ : unit_ + "s";
        host_.Report(caption_ + ": " + std::to_string(failures_) + " " + what + " failed; first error: " +
                     ShownError(firstError_));
    }
    return cancelled_ ? RunEnd::Cancelled : RunEnd::Finished;
}

DBACCESS::ReadOutcome ReadRecord(DBACCESS::MongoDBBase& record, const std::function<void(std::string&)>& read,
                                 const std::string& unreadable, std::string& error) {
    using DBACCESS::ReadOutcome;
    error.clear();
    try {
        // Any result the lambda returns is discarded. The outcome comes from record.lastRead,
        // which the read is expected to set.
        read(error);
    } catch (const std::exception& e) {
        error = DBACCESS::ExceptionText(e);
        LogDBError(PL_FUNC, __LINE__, ShownError(error));
        return ReadOutcome::Failed;
    }
    const ReadOutcome outcome = record.lastRead;
    if (outcome != ReadOutcome::Failed) {
        // Whatever the read wrote into error is dropped when the outcome is not Failed.
        error.clear();
        return outcome;
    }
    // Why the read failed, in order of preference: the read's own text, then the record's
    // lastError, then the caller's unreadable text.
    if (error.empty()) error = record.lastError.empty() ? unreadable : record.lastError;
    return outcome;
}

RoomState ReadRoom(const std::string& number, DBACCESS::PLMailbox& mailbox, std::string& error) {
    switch (ReadRecord(
        mailbox, [&](std::string& e) { return mailbox.Read(number, e); }, "Mailbox " + number + " could not be read",
        error)) {
        case DBACCESS::ReadOutcome::Found:
            return mailbox.type.value == DBACCESS::MAILBOX_TYPE_ROOM ? RoomState::Room : RoomState::NotRoom;
        case DBACCESS::ReadOutcome::Missing:
            // An ordinary Missing is NotRoom. Only a stored but undecodable mailbox turns Missing
            // into Failed.
            if (!mailbox.undecodable) return RoomState::NotRoom;
            // A stored mailbox that cannot be decoded is there all the same: nothing is done to it.
            error = Fill("Room %s cannot be decoded: %s", {number, mailbox.lastError});
            break;
        case DBACCESS::ReadOutcome::Failed: break;
    }
    return RoomState::Failed;
}

RoomState ReadListedRoom(const std::string& number, DBACCESS::PLMailbox& mailbox, std::string& error) {
    const RoomState state = ReadRoom(number, mailbox, error);
    // Only a NotRoom that came from Missing is turned into Failed. A mailbox found with another
    // type stays NotRoom. A room taken from the list that its number no longer finds is an error,
    // not a skip.
    if (state != RoomState::NotRoom || mailbox.lastRead != DBACCESS::ReadOutcome::Missing) return state;
    error = Fill("Room %s cannot be read by its number", {number});
    return RoomState::Failed;
}

RoomState StepRoom(RoomLoop& loop, const std::string& room, DBACCESS::PLMailbox& mailbox) {
    std::string error;
    const RoomState state = ReadListedRoom(room, mailbox, error);
    if (state == RoomState::Failed) loop.Fail(error);
    return state;
}

std::vector<std::string> ListRooms(std::string& error) {
    DBACCESS::MailboxNumberSet rooms;
    // Whatever the set holds is still returned, and error keeps the lookup's text for RunOverRooms
    // to report.
    if (DBACCESS::ReadGuestMailboxes("mailbox", rooms, &error) == DBACCESS::ReadOutcome::Failed)
        LogDBError(PL_FUNC, __LINE__, Printable(error));
    return std::vector<std::string>(rooms.begin(), rooms.end());
}

bool WithRoomLocked(RoomLoop& loop, const std::string& room, const std::function<void()>& step) {
    // The lock lives until the function returns, so it covers the whole step, including when the
    // step throws.
    const PELMORA::HOSTEL::RoomStepLock lock(room);
    switch (lock.state()) {
        case PELMORA::HOSTEL::RoomLockState::Held: break;
        case PELMORA::HOSTEL::RoomLockState::Busy:
            // A busy room only gets a status line. It is not counted in the loop's failures.
            loop.Status(Fill("Skipping %s, another run is working on it", {room}));
            return false;
        case PELMORA::HOSTEL::RoomLockState::Failed: {
            const std::string failure = Fill("Room %s cannot be locked against other runs: %s", {room, lock.why()});
            loop.Status(failure);
            loop.Fail(failure);
            return false;
        }
    }
    step();
    return true;
}

RunEnd RunOverRooms(OperationHost& host, const std::string& caption, bool withGenerator, const RoomStep& step,
                    const RoomPrepare& prepare) {
    RoomLoop loop(host, caption);
    std::string listError;
    const std::vector<std::string> rooms = ListRooms(listError);
    std::unique_ptr<GUEST_GENERATOR::RandomGuest> names;
    // Built before the window shows, so a slow data load happens without progress.
    if (withGenerator) names = std::make_unique<GUEST_GENERATOR::RandomGuest>(PLUTIL::GetDataPath("DATABASE"));
    loop.Start(static_cast<int32_t>(rooms.size()));
    if (prepare) {
        try {
            // A prepare failure is counted as one failure. The next Next clears roomFailed_, so
            // the first room can still fail on its own.
            prepare(loop, names.get());
        } catch (const std::exception& e) {
            loop.Fail(e, PL_FUNC, __LINE__);
        }
    }
    for (const std::string& room : rooms) {
        // Each room is stepped and checked for Cancel before its lock is taken. A cancelled run
        // leaves the remaining rooms untouched.
        if (!loop.Next()) break;
        try {
            // The result is ignored, and throws from the lock or the step both fail the room.
            WithRoomLocked(loop, room, [&] { step(loop, room, names.get()); });
        } catch (const std::exception& e) {
            loop.Fail(e, PL_FUNC, __LINE__);
        }
    }
    const RunEnd end = loop.Finish();
    // Reported after Finish, so this line follows the failure summary.
    if (!listError.empty()) host.Report(caption + ": the rooms could not be read; " + ShownError(listError));
    return end;
}

std::vector<int32_t> ListLanguageIds() {
    std::vector<int32_t> ids;
    for (const auto& language : DBACCESS::ListLanguages("language")) ids.push_back(language.first);
    return ids;
}

const std::vector<int32_t>& MaidCodeCache::CodesFor(const std::string& tenantId, std::string& failure) {
    failure.clear();
    const std::string tenant = Blankless(tenantId);
    // The cache key is the trimmed tenant id. A blank id is cached like any other tenant.
    if (valid_ && tenant == tenant_) return codes_;
    tenant_ = tenant;
    valid_ = false;
    codes_.clear();
    // A record that is missing gives no codes (a tenant without one is served by server 1); one the
    // database could not give fails the room, and the next room asks again.
    std::string error;
    // Server 1 serves a blank tenant id, a missing tenant record, and a tenant found without a
    // read failure.
    int32_t server = 1;
    if (!tenant.empty()) {
        DBACCESS::PLTenant record;
        const DBACCESS::ReadOutcome read = ReadRecord(
            record, [&](std::string& e) { return record.Read(tenant, e); }, "Tenant " + tenant + " could not be read",
            error);
        if (read == DBACCESS::ReadOutcome::Failed) {
            failure = error;
            return codes_;
        }
        if (read == DBACCESS::ReadOutcome::Found) server = record.pmsid.value;
    }
    DBACCESS::PLHostel hostel;
    const DBACCESS::ReadOutcome read = ReadRecord(
        hostel, [&](std::string& e) { return hostel.ReadServer(server, e); },
        "Hospitality server " + std::to_string(server) + " could not be read", error);
    // A failed read of a server number below 1, taken from pmsid, is not a failure. The cache then
    // becomes valid with no codes.
    if (read == DBACCESS::ReadOutcome::Failed && server >= 1) {
        failure = error;
        return codes_;
    }
    // From here the result is kept until the tenant changes, including the empty list of a missing
    // server record.
    valid_ = true;
    if (read != DBACCESS::ReadOutcome::Found) return codes_;
    // Codes are gathered in ascending order. A code is skipped when it has no entry, when it is
    // disabled while requireEnabled_ is set, or when its display text is blank.
    for (int32_t code = 0; code <= 9; ++code) {
        const auto entry = hostel.maidCodes.entries.find(code);
        if (entry == hostel.maidCodes.entries.end()) continue;
        if (requireEnabled_ && !entry->second.enabled.value) continue;
        if (Blankless(entry->second.displaytext.value).empty()) continue;
        codes_.push_back(code);
    }
    return codes_;
}

bool SetRandomMaidStatus(const std::string& room, const std::string& tenantId, MaidCodeCache& cache,
                         const std::function<void(int32_t)>& beforeSend, std::string& failure) {
    const std::vector<int32_t>& codes = cache.CodesFor(tenantId, failure);
    // Returns true with failure set, so the caller counts a read error rather than treating the
    // tenant as having no usable code.
    if (!failure.empty()) return true;
    if (codes.empty()) return false;
    const int32_t code = PickOne(codes);
    if (beforeSend) beforeSend(code);
    // Send errors reach the caller only through failure, and the result is true either way.
    SendMaidStatus(room, code, failure);
    return true;
}

}  // namespace ROOMSEED
