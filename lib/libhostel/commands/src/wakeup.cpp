// The wake-up command: its run, the log records and reports of sets and cancels, and the
// outcome of a call that was made.
#include "libhostel/wakeup.h"

#include <exception>
#include <optional>
#include <string>

#include "checkincommon.h"
#include "dbaccess/plcos.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/plhostel.h"
#include "dbaccess/reportmbactivity.h"
#include "dbaccess/wakeupcall.h"
#include "dbaccess/wakeuplog.h"
#include "foundation/activity.h"
#include "foundation/mask.h"
#include "foundation/msgnames.h"
#include "foundation/plfunc.h"
#include "foundation/semaphore.h"
#include "foundation/tracelog.h"
#include "libhostel/eventapi.h"
#include "libhostel/guestroom.h"

namespace PELMORA {
namespace HOSTEL {

using checkin::Printable;
using checkin::Text;
using checkin::WriteError;

namespace {

// Result codes placed in the response.
constexpr int32_t kResultOk = 0;
constexpr int32_t kResultFailed = 6;
constexpr int32_t kResultInvalid = 10;
constexpr int32_t kResultUnoccupied = 16;
// Result values written to the wake-up log record.
constexpr int32_t kLogScheduled = 0;
constexpr int32_t kLogCanceled = 8;
constexpr int32_t kLogNotScheduled = 10;
// Prompt used when the request names none.
constexpr uint32_t kDefaultPrompt = 1668;
constexpr char kDisplayFormat[] = "%Y/%m/%d %H:%M";
// The event format is the time used to look up, store and announce a call; the display format only
// appears in traces.
constexpr char kEventFormat[] = "%Y%m%d%H%M";

// The invalid-time failure sets the room under `TAG_ROOM`; every other reply uses
// `TAG_REPLY_ROOM`.
void SetReply(CommandResponse& response, int32_t type, int32_t tag, const std::string& room) {
    response.reply.SetMessageType(type);
    response.reply.SetString(tag, room);
}

// The value passed on to the hospitality server for a call result; -1 when invalid.
int32_t PassedOnResult(uint32_t result) {
    // Example: result 3 or 5 gives 8, and result 2 or any unlisted value gives -1, so the call
    // result is refused.
    switch (result) {
    case 1: return 10;
    case 3:
    case 5: return 8;
    case 4: return 7;
    case 6:
    case 7: return 9;
    default: return -1;
    }
}

// "YYYY/MM/DD HH:MM" from the request's own texts for the log record of an invalid time.
std::string InvalidTimeNotes(const std::string& date, const std::string& time) {
    std::string notes;
    // Example: date "YYYYMMDD" and time "hhmm" give "YYYY/MM/DD hh:mm". A short date leaves only
    // the time, and a short date with a short time gives the no-time message.
    if (date.size() >= 8) notes = date.substr(0, 4) + "/" + date.substr(4, 2) + "/" + date.substr(6, 2) + " ";
    if (time.size() >= 4) notes += time.substr(0, 2) + ":" + time.substr(2, 2);
    return notes.empty() ? std::string("No wakeup date/time was specified.")
                         : notes + " is already past or is not valid; wakeup not scheduled";
}

}  // namespace

// `wakeupTime` starts at the local time of construction.
CommandWakeup::CommandWakeup() : wakeupTime(PLUTIL::GetLocalFileTime()) {}

CommandWakeup::~CommandWakeup() = default;

// Returns `nullopt` on a failed read or an exception, and an object otherwise; an object that is
// not `IsValid` means no call at that time.
std::optional<DBACCESS::WakeupCallEntry> CommandWakeup::readCall_(const std::string& eventTime) const {
    try {
        DBACCESS::WakeupCallEntry call(eventTime, room);
        // A failed read (no connection counts) is not "no call".
        if (call.ReadFailed()) {
            LogDBError(PL_FUNC, __LINE__, call.lastError);
            return std::nullopt;
        }
        return call;
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
        return std::nullopt;
    }
}

void CommandWakeup::setReportDetail_(DBACCESS::ReportMailboxActivityDB& report, const std::string& text) const {
    // Any source not listed gets method 13 and a detail prefixed with the user. Example: the PMS
    // gets method 9 and the detail " text", with no user.
    int32_t method = 13;
    bool byUser = true;
    switch (source) {
    case SOURCE_GUEST: method = 11; byUser = false; break;
    case SOURCE_ADMIN: method = 12; break;
    case SOURCE_RESTAPI: method = 10; break;
    case SOURCE_PMS: method = 9; byUser = false; break;
    default: break;
    }
    report.method.Set(method);
    report.detail.Set((byUser ? "By: " + user : std::string()) + " " + text);
}

CommandResponse CommandWakeup::run(PLUTIL::TagMessage& request, int32_t module, int32_t server) {
    // Clears the unstored record so entries from an earlier run cannot fail this one.
    notStored_.clear();
    moduleId = module;
    serverNumber = server;
    CommandResponse response;
    // `room`, `source`, `user` and `replaceCalls` are shared fields that the helpers below read.
    room = Text(request, TAG_ROOM);
    source = request.GetTag(TAG_SOURCE).AsUInt(-1);
    user = Text(request, TAG_USER);
    replaceCalls = request.GetTag(TAG_REPLACE_CALLS).AsBool(false);
    // Zero means no line, and the log records then carry none.
    const uint32_t line = request.GetTag(TAG_LINE).AsULong(0);

    DBACCESS::PLHostel configuration;
    // The request's own server configuration supplies the auto-create flag for the room read
    // below.
    if (!readHostel_(configuration, serverNumber, moduleId, PL_FUNC, __LINE__)) {
        SetReply(response, ReplyType(request, REPLY_FAILURE), TAG_REPLY_ROOM, room);
        response.resultText = "Database error";
        response.resultCode = kResultFailed;
        return response;
    }

    GuestRoom guestRoom(room, moduleId, serverNumber, configuration.pmsLink.overrides.enableautocreate.value);
    if (!guestRoom.found && guestRoom.loadFailed) {
        // A database fault while the room was read: the room may well exist.
        SetReply(response, ReplyType(request, REPLY_FAILURE), TAG_REPLY_ROOM, room);
        response.resultText = "Database error";
        response.resultCode = kResultFailed;
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Mailbox %s could not be read.", PL_FUNC, __LINE__,
                  Printable(room).c_str());
        return response;
    }
    if (!guestRoom.found) {
        SetReply(response, ReplyType(request, REPLY_NOT_FOUND), TAG_REPLY_ROOM, room);
        response.resultText = "Invalid room";
        response.resultCode = kResultInvalid;
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Mailbox %s not found or is not a guest room mailbox.",
                  PL_FUNC, __LINE__, Printable(room).c_str());
        return response;
    }
    // Lock names and folders are made of the stored number only.
    number_ = guestRoom.mailbox.number.GetValue();
    // A number with other characters is refused before any lock, read or schedule.
    if (!checkin::IsDigitsOnly(number_)) {
        SetReply(response, ReplyType(request, REPLY_FAILURE), TAG_REPLY_ROOM, room);
        response.resultText = "Invalid room";
        response.resultCode = kResultInvalid;
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Mailbox number [%s] is not a plain number; refused.",
                  PL_FUNC, __LINE__, Printable(number_).c_str());
        return response;
    }

    std::string date = Text(request, TAG_DATE);
    std::string time = Text(request, TAG_TIME);
    const std::string id = Text(request, TAG_ID);
    // With neither date nor time given, an id of 12 or more characters supplies them: its first 8
    // characters are the date and the next 4 the time.
    if (date.empty() && time.empty() && id.size() >= 12) {
        date = id.substr(0, 8);
        time = id.substr(8, 4);
    }

    const int32_t type = request.GetMessageType();
    int32_t activity = 0;
    switch (type) {
    case MSG_WAKEUP_SET:
        response.description = "Set wakeup for " + room;
        activity = DBACCESS::MBACTIVITY_WAKEUP_SET;
        break;
    case MSG_WAKEUP_CANCEL:
        response.description = "Cancel wakeup for " + room;
        activity = DBACCESS::MBACTIVITY_WAKEUP_CANCEL;
        break;
    // A call result is only checked, mapped and passed on; no log record or report is written for
    // it.
    case MSG_WAKEUP_RESULT: {
        response.description = "Wakeup result for " + room;
        const uint32_t result = request.GetTag(TAG_CALL_RESULT).AsULong(0);
        const int32_t passedOn = PassedOnResult(result);
        if (passedOn < 0) {
            response.resultText = "Invalid call result";
            response.resultCode = kResultInvalid;
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Mailbox %s Wakeup ID %s Call result of %d is not valid.",
                      PL_FUNC, __LINE__, Printable(room).c_str(), Printable(id).c_str(), static_cast<int32_t>(result));
            return response;
        }
        // Passed on to the room's hospitality server only when `run` was given server 0; the
        // cancel and set notices below follow the same rule.
        if (serverNumber == 0) {
            PLUTIL::TagTextMessage notice = noticeMessage_(MSG_WAKEUP_RESULT, room);
            notice.SetString(TAG_ID, id);
            notice.SetLong(TAG_CALL_RESULT, passedOn);
            notifyHostel_(notice, guestRoom.serverNumber, moduleId, PL_FUNC, __LINE__);
        }
        response.success = true;
        response.resultText = "OK";
        response.resultCode = kResultOk;
        return response;
    }
    // Unsupported types answer with the invalid code and the text "OK", and set no reply type.
    default:
        response.resultCode = kResultInvalid;
        response.description = "Packet UR";
        response.resultText = "OK";
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Message type [%ld : %s] is not supported.", PL_FUNC, __LINE__,
                  static_cast<long>(type), PLUTIL::MessageTypeToText(type).c_str());
        return response;
    }

    // Read once, so every log record for this request carries the same names and tenant.
    const std::string tenant = guestRoom.tenantIdGet();
    const std::string first = guestRoom.firstNameGet();
    const std::string last = guestRoom.lastNameGet();
    // Fills the fields every log record shares; the line only when it is nonzero.
    auto nameLog = [&](DBACCESS::WakeupLogDB& log) {
        log.mailbox.Set(room);
        log.actor.Set(user);
        log.source.Set(source);
        log.fname.Set(first);
        log.lname.Set(last);
        log.tenantid.Set(tenant);
        if (line > 0) log.line.Set(static_cast<int32_t>(line));
    };
    // One report object serves every outcome; `writeReport` overwrites its result and detail on
    // each use.
    DBACCESS::ReportMailboxActivityDB report(activity, room, std::string());
    report.username = user;
    // Tried once more when the database fails it; true when stored.
    auto writeReport = [&](int32_t result, const std::string& text) {
        report.result.Set(result);
        setReportDetail_(report, text);
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string error;
            if (report.Write(error) == 0) return true;
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Database write failure: %s", PL_FUNC, __LINE__,
                      WriteError(error).c_str());
        }
        return false;
    };
    // A success whose report is not stored is a failure.
    auto reportLost = [&](const char* text) {
        unstored_("Wake-up report", room, moduleId, PL_FUNC, __LINE__);
        response.success = false;
        response.resultCode = kResultFailed;
        response.resultText = text;
        // The reply is cleared first, so room and type set by `succeed` do not remain on the
        // failure reply.
        response.reply = PLUTIL::TagMessage();
        SetReply(response, ReplyType(request, REPLY_FAILURE), TAG_REPLY_ROOM, room);
    };
    // Raises the event by constructing `ActivityEvent` with the request as JSON; secrets are
    // masked only in the trace.
    auto raise = [&](int32_t kind) {
        request.SetUnsigned(TAG_HOSTEL_SERVER, static_cast<uint32_t>(guestRoom.serverNumber));
        const std::string json = EventAPI::TagMessageToJSON(kind, request);
        TraceLogF(moduleId, PLUTIL::kTraceData, "%s(%d) Event JSON: %s", PL_FUNC, __LINE__,
                  Printable(PLUTIL::MaskSecrets(json)).c_str());
        PLUTIL::ActivityEvent event(moduleId, kind, json);
    };
    // Sets the success fields and a success reply with the room under `TAG_REPLY_ROOM`.
    auto succeed = [&]() {
        response.success = true;
        response.resultCode = kResultOk;
        response.resultText = "OK";
        SetReply(response, ReplyType(request, REPLY_SUCCESS), TAG_REPLY_ROOM, room);
    };
    // `wakeupTime` is formatted into `shown` only after `validateWakeupTime_` has run.
    const bool valid = validateWakeupTime_(date, time, type);
    const std::string shown = PLUTIL::FormatFileTime(wakeupTime, kDisplayFormat);
    // A set with an invalid time always fails. A cancel fails only when it does not replace calls,
    // because the replacing path below never reads a call by time.
    if (!valid && (type == MSG_WAKEUP_SET || !replaceCalls)) {
        if (type == MSG_WAKEUP_SET) {
            DBACCESS::WakeupLogDB log;
            nameLog(log);
            log.eventtime.Set(date + time);
            log.action.Set(0);
            log.result.Set(kLogNotScheduled);
            log.notes.Set(InvalidTimeNotes(date, time));
            std::string error;
            if (log.Write(error) != 0)
                TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error logging invalid wakeup time for room %s: [%s]",
                          PL_FUNC, __LINE__, Printable(room).c_str(), WriteError(error).c_str());
            // The report's own success is not checked, since the request fails anyway.
            writeReport(kResultFailed, log.notes.GetValue());
        } else {
            writeReport(kResultFailed, "Wakeup time is not valid.");
        }
        SetReply(response, ReplyType(request, REPLY_FAILURE), TAG_ROOM, room);
        response.resultText = "Wakeup time not valid";
        response.resultCode = kResultInvalid;
        return response;
    }

    if (replaceCalls) {
        bool unreadable = false;
        // The second argument is true for a set and false for a cancel.
        const bool found = cancelOtherCalls_(guestRoom, type != MSG_WAKEUP_CANCEL, unreadable);
        if (unreadable) {
            // The room's other calls could not be read: none of them was replaced.
            const bool cancel = type == MSG_WAKEUP_CANCEL;
            writeReport(kResultFailed, "Database error");
            response.resultText = cancel ? "Failed to cancel" : "Failed to schedule";
            response.resultCode = kResultFailed;
            SetReply(response, ReplyType(request, REPLY_FAILURE), TAG_REPLY_ROOM, room);
            return response;
        }
        // A replacing cancel ends here: no single call is read, logged or reported, and no
        // hospitality server notice is sent.
        if (type == MSG_WAKEUP_CANCEL) {
            raise(EVENT_WAKEUP_CANCEL);
            succeed();
            return response;
        }
        // When `cancelOtherCalls_` returns true for a set, the set answers OK without scheduling,
        // logging or reporting here.
        if (found) {
            succeed();
            return response;
        }
    }

    if (type == MSG_WAKEUP_CANCEL) {
        // The call is looked up by `wakeupTime` in the event format.
        std::optional<DBACCESS::WakeupCallEntry> read = readCall_(PLUTIL::FormatFileTime(wakeupTime, kEventFormat));
        if (!read) {
            writeReport(kResultFailed, "Database error");
            response.resultText = "Failed to cancel";
            response.resultCode = kResultFailed;
            SetReply(response, ReplyType(request, REPLY_FAILURE), TAG_REPLY_ROOM, room);
            return response;
        }
        DBACCESS::WakeupCallEntry& call = *read;
        // No call at that time: `success` is true, but the code and reply type say failure, with
        // the text "Wakeup already canceled".
        if (!call.IsValid()) {
            TraceLogF(moduleId, PLUTIL::kTraceNotice, "%s(%d) Wakeup call [%s] does not exist or could not be read",
                      PL_FUNC, __LINE__, shown.c_str());
            response.success = true;
            response.resultText = "Wakeup already canceled";
            response.resultCode = kResultFailed;
            SetReply(response, ReplyType(request, REPLY_FAILURE), TAG_REPLY_ROOM, room);
            return response;
        }
        DBACCESS::WakeupLogDB log;
        nameLog(log);
        log.action.Set(1);
        log.result.Set(kLogCanceled);
        log.eventtime.Set(call.eventtime.GetValue());
        log.wakeupid.Set(call.wakeupid.GetValue());
        // `cancelCall_` fills the log notes that the report then reuses.
        if (!cancelCall_(call, log)) {
            writeReport(kResultFailed, log.notes.GetValue());
            response.resultText = "Failed to cancel";
            response.resultCode = kResultFailed;
            SetReply(response, ReplyType(request, REPLY_FAILURE), TAG_REPLY_ROOM, room);
            return response;
        }
        // Success is set before the log and report are written. A log write failure is only
        // traced, but a lost report turns the cancel back into a failure with no notice or event.
        succeed();
        std::string error;
        if (log.Write(error) != 0)
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error logging call canceled for room %s: [%s]", PL_FUNC,
                      __LINE__, Printable(room).c_str(), WriteError(error).c_str());
        if (!writeReport(kResultOk, log.notes.GetValue())) {
            reportLost("Failed to cancel");
            return response;
        }
        if (serverNumber == 0) {
            PLUTIL::TagTextMessage notice = noticeMessage_(MSG_WAKEUP_CANCEL, room);
            notice.SetString(TAG_ID, call.eventtime.GetValue());
            notice.SetInt(TAG_SOURCE, source);
            notice.SetString(TAG_USER, user);
            notifyHostel_(notice, guestRoom.serverNumber, moduleId, PL_FUNC, __LINE__);
        }
        raise(EVENT_WAKEUP_CANCEL);
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Wakeup cancel [%s for room %s] finished.", PL_FUNC, __LINE__,
                  shown.c_str(), Printable(room).c_str());
        return response;
    }

    // Set.
    const std::string eventTime = PLUTIL::FormatFileTime(wakeupTime, kEventFormat);
    // Only sets from sources other than the PMS are checked against the class of service, and a
    // class of service that cannot be read does not deny.
    if (source != SOURCE_PMS) {
        DBACCESS::PLCos cos;
        std::string error;
        if (cos.ReadByName(guestRoom.cosNameGet(), error) == 0 && cos.wakdisableoncheckout.value &&
            !guestRoom.mailbox.room.occupied.value) {
            DBACCESS::WakeupLogDB log;
            nameLog(log);
            log.action.Set(0);
            log.eventtime.Set(eventTime);
            log.result.Set(kLogNotScheduled);
            log.notes.Set("Wakeup denied because COS is blocking wakeups for checked out rooms");
            if (log.Write(error) != 0)
                TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error logging wakeup call denied for room %s: [%s]",
                          PL_FUNC, __LINE__, Printable(room).c_str(), WriteError(error).c_str());
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Wakeup not scheduled for %s because room is not occupied.",
                      PL_FUNC, __LINE__, Printable(room).c_str());
            // A denied set leaves `success` false and sets no reply type.
            response.resultCode = kResultUnoccupied;
            response.resultText = "Operation not allowed";
            writeReport(kResultFailed, log.notes.GetValue());
            return response;
        }
    }

    DBACCESS::WakeupCallEntry call;
    call.actor.Set(user);
    call.promptid.Set(static_cast<int32_t>(request.GetTag(TAG_PROMPT_ID).AsULong(kDefaultPrompt)));
    call.tenantid.Set(tenant);
    call.mailbox.Set(room);
    call.recurs.Set(request.GetTag(TAG_RECURS).AsBool(false));
    call.source.Set(source);
    call.eventtime.Set(eventTime);
    // An absent tag gives 0xFFFFFFFF, which casts to -1, so no snooze count is stored.
    const int32_t snoozes = static_cast<int32_t>(request.GetTag(TAG_SNOOZES).AsULong(0xFFFFFFFFu));
    if (snoozes >= 0) call.snoozes.Set(snoozes);
    DBACCESS::WakeupLogDB log;
    nameLog(log);
    log.action.Set(0);
    log.promptid.Set(call.promptid.value);
    log.eventtime.Set(call.eventtime.GetValue());

    // The lock, named by the room number, is taken before the pending check; if it cannot be
    // taken, nothing is read, scheduled or logged.
    SEMAPHORE::MutexAutoLock lock(number_, "_");
    if (!lock.IsLocked()) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Could not take the wakeup lock of room %s.", PL_FUNC, __LINE__,
                  Printable(room).c_str());
        response.resultCode = kResultFailed;
        response.resultText = "Failed to schedule";
        SetReply(response, ReplyType(request, REPLY_FAILURE), TAG_REPLY_ROOM, room);
        return response;
    }
    const std::optional<DBACCESS::WakeupCallEntry> pending = readCall_(eventTime);
    // `reportResult` stays failed unless `scheduleCall_` succeeds; `reported` marks that the
    // schedule branch already wrote its report.
    int32_t reportResult = kResultFailed;
    bool reported = false;
    if (!pending) {
        // Whether a call is pending at that time is unknown: nothing is scheduled.
        response.resultCode = kResultFailed;
        response.resultText = "Failed to schedule";
        SetReply(response, ReplyType(request, REPLY_FAILURE), TAG_REPLY_ROOM, room);
        log.notes.Set("Unable to read wakeup calls");
        log.result.Set(kLogNotScheduled);
    } else if (pending->IsValid()) {
        succeed();
        log.notes.Set("A wakeup is already pending for this time.");
        log.result.Set(kLogNotScheduled);
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) A wakeup call for room [%s] at [%s] is already pending.",
                  PL_FUNC, __LINE__, Printable(room).c_str(), shown.c_str());
    } else if (scheduleCall_(call, log, static_cast<uint32_t>(call.promptid.value))) {
        succeed();
        log.result.Set(kLogScheduled);
        log.wakeupid.Set(call.wakeupid.GetValue());
        reportResult = kResultOk;
        reported = true;
        // The report is written before the call is announced: without it the set failed.
        if (!writeReport(reportResult, log.notes.GetValue())) reportLost("Failed to schedule");
    }
    if (reported && response.success) {
        // The notice and event follow only a scheduled call whose report was stored.
        if (serverNumber == 0) {
            PLUTIL::TagTextMessage notice = noticeMessage_(MSG_WAKEUP_SET, room);
            notice.SetString(TAG_ID, call.eventtime.GetValue());
            notice.SetInt(TAG_SOURCE, source);
            notice.SetString(TAG_USER, user);
            if (notifyHostel_(notice, guestRoom.serverNumber, moduleId, PL_FUNC, __LINE__) == kResultOk)
                TraceLogF(moduleId, PLUTIL::kTraceData,
                          "%s(%d) Hospitality server %u notified about wakeup call for room %s at %s", PL_FUNC, __LINE__,
                          static_cast<unsigned>(guestRoom.serverNumber), Printable(room).c_str(), shown.c_str());
        }
        raise(EVENT_WAKEUP_SET);
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Wakeup set for room [%s] at [%s] finished.", PL_FUNC, __LINE__,
                  Printable(room).c_str(), shown.c_str());
    } else if (!reported && pending && !pending->IsValid()) {
        response.resultCode = kResultFailed;
        response.resultText = "Failed to schedule";
        SetReply(response, ReplyType(request, REPLY_FAILURE), TAG_REPLY_ROOM, room);
        log.result.Set(kLogNotScheduled);
    }
    // Every branch that did not schedule writes its report here. Only the already-pending branch,
    // which had answered OK, becomes a failure when that write fails.
    if (!reported && !writeReport(reportResult, log.notes.GetValue()) && pending && pending->IsValid())
        // "Already pending" answers OK only with its report stored, as a set does.
        reportLost("Failed to schedule");
    std::string error;
    // The log is written for every outcome past the lock; once it is stored, its `wakeupid` goes
    // into the reply, even on a failure reply.
    if (log.Write(error) != 0)
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error logging call scheduled at [%s] for room [%s]: %s", PL_FUNC,
                  __LINE__, shown.c_str(), Printable(room).c_str(), WriteError(error).c_str());
    else
        response.reply.SetString(TAG_ID, log.wakeupid.GetValue());
    return response;
}

}  // namespace HOSTEL
}  // namespace PELMORA
