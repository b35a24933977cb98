// The wake-up time rules, the scheduling of a call through the message server and the removal
// of a call and of its schedule event file.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "checkincommon.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/wakeupcall.h"
#include "dbaccess/wakeuplog.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/guestroom.h"
#include "libhostel/msgserver.h"
#include "libhostel/wakeup.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace PELMORA {
namespace HOSTEL {

using checkin::Printable;
using checkin::WriteError;

namespace {

constexpr char kDisplayFormat[] = "%Y/%m/%d %H:%M";
constexpr char kEventFormat[] = "%Y%m%d%H%M";
constexpr char kTemplate[] = "reminder";
constexpr char kEventKind[] = "wakeup call";
constexpr int32_t kScheduleKind = 5;
// Text fields of the event record of request 37, each bounded by the next.
constexpr std::size_t kRecordKind = 116;
constexpr std::size_t kRecordPath = 256;
constexpr std::size_t kRecordTime = 320;

// The text of [offset, end) up to its first zero byte.
std::string RecordText(const uint8_t* record, std::size_t offset, std::size_t end) {
    const char* begin = reinterpret_cast<const char*>(record + offset);
    return std::string(begin, strnlen(begin, end - offset));
}

// The canonical form of a native path; empty when it does not resolve.
std::string Canonical(const std::string& nativePath) {
    char* resolved = realpath(nativePath.c_str(), nullptr);
    if (resolved == nullptr) return std::string();
    std::string out(resolved);
    std::free(resolved);
    return out;
}

}  // namespace

// Sets wakeupTime from a date and a time and returns false on any rejection. The date may be
// yyyymmdd or yymmdd and the time is hhmm. Only the first 8 date characters and the first 4 time
// characters are looked at.
bool CommandWakeup::validateWakeupTime_(const std::string& date, const std::string& time, int32_t messageType) {
    std::string d = date.substr(0, 8);
    const std::string t = time.substr(0, 4);
    const PLUTIL::FileTime now = PLUTIL::GetLocalFileTime();
    // With neither a date nor a time, the call is set a default delay from now. The check keeps
    // now + kWakeupDefaultDelay from overflowing FileTime: it clamps to the maximum and sets
    // timeClipped instead.
    if (d.empty() && t.empty()) {
        if (now > std::numeric_limits<PLUTIL::FileTime>::max() - kWakeupDefaultDelay) {
            wakeupTime = std::numeric_limits<PLUTIL::FileTime>::max();
            timeClipped = 1;
        } else {
            wakeupTime = now + kWakeupDefaultDelay;
        }
        return true;
    }
    // A four-digit time is required whenever a date is given, so "730" or "07a0" fails here.
    if (t.size() != 4 || !checkin::IsDigitsOnly(t)) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Wakeup time string is too short and/or not numeric: [%s]",
                  PL_FUNC, __LINE__, Printable(t).c_str());
        return false;
    }
    const int hour = std::atoi(t.substr(0, 2).c_str());
    const int minute = std::atoi(t.substr(2, 2).c_str());
    // Four digits through atoi cannot give a negative, so only the upper bounds are checked;
    // "2400" and "0760" are both rejected.
    if (hour > 23 || minute > 59) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Wakeup time is not valid: [%s]", PL_FUNC, __LINE__,
                  Printable(t).c_str());
        return false;
    }
    if (!d.empty()) {
        // A yymmdd date gets the century in front and becomes 20yymmdd before the length and digit
        // check.
        if (d.size() == 6) d = "20" + d;
        if (d.size() != 8 || !checkin::IsDigitsOnly(d)) {
            TraceLogF(moduleId, PLUTIL::kTraceError,
                      "%s(%d) Wakeup date string is too short and/or not a number: [%s]", PL_FUNC, __LINE__,
                      Printable(d).c_str());
            return false;
        }
        PLUTIL::FileTime parsed = 0;
        // IsValidDate gets a flag that is set only for cancel requests. The date must also
        // convert, as yyyymmdd + hhmm + "00000" (17 characters), into a FileTime.
        if (!PLUTIL::IsValidDate(std::atoi(d.substr(0, 4).c_str()), std::atoi(d.substr(4, 2).c_str()),
                                 std::atoi(d.substr(6, 2).c_str()), messageType == MSG_WAKEUP_CANCEL) ||
            !PLUTIL::TimestampToFileTime(parsed, d + t + "00000")) {
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Wakeup date is not valid: [%s]", PL_FUNC, __LINE__,
                      Printable(d).c_str());
            return false;
        }
        wakeupTime = parsed;
    } else {
        // With only a time, today's hh:mm is used and moved on by kWakeupNextDay once it has
        // passed, so 0600 asked for at noon means the next morning.
        wakeupTime = PLUTIL::TodayAt(hour, minute);
        if (wakeupTime < now) wakeupTime += kWakeupNextDay;
    }
    // Cancels may name any past time so that an old call can still be found. Other requests accept
    // a past time only within kWakeupGrace of now; anything older returns false without a trace
    // line.
    if (messageType != MSG_WAKEUP_CANCEL && wakeupTime < now) {
        if (now - wakeupTime > kWakeupGrace) return false;
        TraceLogF(moduleId, PLUTIL::kTraceNotice,
                  "%s(%d) Wakeup time [%s] is in the past, but is within the last 10 minutes, so we will allow it.",
                  PL_FUNC, __LINE__, PLUTIL::FormatFileTime(wakeupTime, "%H:%M").c_str());
    }
    return true;
}

// Schedules the event first and writes the call record only after that succeeds. Each failure sets
// a note in log and returns false.
bool CommandWakeup::scheduleCall_(DBACCESS::WakeupCallEntry& call, DBACCESS::WakeupLogDB& log, uint32_t promptId) {
    const std::string eventTime = call.eventtime.GetValue();
    // A status of -99 is refused just like an empty room or an empty event time.
    if (call.mailbox.GetValue().empty() || eventTime.empty() || call.status.value == -99) {
        log.notes.Set("Unable to schedule call");
        TraceLogF(moduleId, PLUTIL::kTraceError,
                  "%s(%d) Cannot schedule wakeup for [%s] at [%s] because either the room or the wakeup time is not "
                  "specified.",
                  PL_FUNC, __LINE__, Printable(room).c_str(), Printable(eventTime).c_str());
        return false;
    }
    std::string eventName;
    // A result of 0 means no event was made from the room's reminder template, so nothing is
    // scheduled.
    if (CreateTemplateEvent(room, kTemplate, &eventName) == 0) {
        log.notes.Set("No active wakeup call template");
        TraceLogF(moduleId, PLUTIL::kTraceError,
                  "%s(%d) Cannot schedule wakeup for [%s] at [%s] because there is no active notification template "
                  "for wakeup calls.",
                  PL_FUNC, __LINE__, Printable(room).c_str(), Printable(eventTime).c_str());
        return false;
    }
    std::string text = eventTime;
    // Only prompt ids from 5000 to 5999 are appended, so prompt 5012 gives the event time followed
    // by ",5012". Any other id leaves the time alone.
    if (promptId >= 5000 && promptId <= 5999) text += "," + std::to_string(promptId);

    // month, day, year, hour, minute, 0 as little-endian 16-bit values
    const int values[6] = {std::atoi(eventTime.substr(4, 2).c_str()), std::atoi(eventTime.substr(6, 2).c_str()),
                           std::atoi(eventTime.substr(0, 4).c_str()), std::atoi(eventTime.substr(8, 2).c_str()),
                           std::atoi(eventTime.substr(10, 2).c_str()), 0};
    // Each value fills two bytes, low byte first. A year of 2030 (0x07EE) becomes 0xEE, 0x07 at
    // bytes 4 and 5. A minute of 30 becomes 0x1E, 0x00 at bytes 8 and 9.
    ScheduleTime when{};
    for (int i = 0; i < 6; ++i) {
        when[2 * i] = static_cast<uint8_t>(values[i] & 0xFF);
        when[2 * i + 1] = static_cast<uint8_t>((values[i] >> 8) & 0xFF);
    }
    // Any nonzero result stops here, before the call record is written.
    if (ScheduleEvent(room, eventName, kScheduleKind, &when, 0, text) != 0) {
        TraceLogF(moduleId, PLUTIL::kTraceError,
                  "%s(%d) Could not schedule wakeup notification for room [%s] at [%s] due to internal error.",
                  PL_FUNC, __LINE__, Printable(room).c_str(), Printable(eventTime).c_str());
        log.notes.Set("Unable to schedule wakeup call");
        return false;
    }
    std::string error;
    if (call.Write(error) != 0) {
        TraceLogF(moduleId, PLUTIL::kTraceError,
                  "%s(%d) Could not post wakeup notification for room [%s] due to database error [%s]", PL_FUNC,
                  __LINE__, Printable(room).c_str(), WriteError(error).c_str());
        log.notes.Set("Unable to post wakeup call");
        return false;
    }
    // The note shows wakeupTime, not call.eventtime, and adds " (repeat daily)" when recurs is
    // set.
    log.notes.Set(PLUTIL::FormatFileTime(wakeupTime, kDisplayFormat) + (call.recurs.value ? " (repeat daily)" : ""));
    return true;
}

// Removes at most one matching schedule event file, then the call record. The return value and the
// note follow only the record deletion.
bool CommandWakeup::cancelCall_(DBACCESS::WakeupCallEntry& call, DBACCESS::WakeupLogDB& log) {
    const std::string shown = PLUTIL::FormatFileTime(wakeupTime, kDisplayFormat);
    // The folder of the checked room number, not of the stored call's text.
    const std::string folder = PLUTIL::GetDataPath("\\VMUSER", number_, "\\SCHEDEVENTS") + "\\";
    // A folder that does not resolve skips the whole file search, but the record is still deleted
    // below.
    const std::string nativeFolder = Canonical(PLATFORM::NativePath(folder));
    std::vector<PLATFORM::FindEntry> entries;
    // Each listed entry is asked about with a GETMBOXEVENTS request naming its path. A failed send
    // or a zero result skips that entry.
    if (!nativeFolder.empty() && PLATFORM::FindFiles(folder + "*.*", entries)) {
        for (const auto& entry : entries) {
            const std::string path = folder + entry.name;
            MessageServerPacket packet;
            packet.SetTextAt(MSGSERVER::kText1Offset, MSGSERVER::kTextSize, "GETMBOXEVENTS");
            packet.SetTextAt(MSGSERVER::kText2Offset, MSGSERVER::kTextSize, path);
            uint8_t record[kEventRecordSize] = {};
            int32_t result = 0;
            if (SendRequestToMessageServer(packet, kGetMailboxEvents, result, record, sizeof record) < 0 ||
                result == 0)
                continue;
            // A file matches only when its kind reads "wakeup call" in any letter case and the
            // first 12 characters of its time field equal call.eventtime.
            if (PLUTIL::ToLower(RecordText(record, kRecordKind, kRecordPath)) != kEventKind) continue;
            if (RecordText(record, kRecordTime, kEventRecordSize).substr(0, 12) != call.eventtime.GetValue()) continue;
            const std::string named = RecordText(record, kRecordPath, kRecordTime);
            // Only the listed file itself may go, whatever path the reply names.
            const std::string listed = Canonical(PLATFORM::NativePath(path));
            // Canonical forms are compared, so a differently written path to the same file still
            // matches. A named path that does not exist, or resolves elsewhere, is refused.
            if (named.empty() || listed.empty() || Canonical(PLATFORM::NativePath(named)) != listed) {
                TraceLogF(moduleId, PLUTIL::kTraceError,
                          "%s(%d) Event file [%s] named for wakeup [%s] of room [%s] is not the listed file; not "
                          "deleted.",
                          PL_FUNC, __LINE__, Printable(named).c_str(), shown.c_str(), Printable(room).c_str());
                continue;
            }
            if (PLATFORM::DeleteFile(path)) {
                TraceLogF(moduleId, PLUTIL::kTraceInfo,
                          "%s(%d) Notification event file for wakeup [%s] for room [%s] deleted (File: %s).", PL_FUNC,
                          __LINE__, shown.c_str(), Printable(room).c_str(), Printable(named).c_str());
            } else {
                // errno is copied before TraceLogF so that logging cannot change the code
                // reported.
                const int code = errno;
                TraceLogF(moduleId, PLUTIL::kTraceError,
                          "%s(%d) Error deleteing notification event file for wakeup [%s] for room [%s] : %d : %s.",
                          PL_FUNC, __LINE__, shown.c_str(), Printable(room).c_str(), code, std::strerror(code));
            }
            // The loop stops at the first matching file, whether or not the delete worked, so at
            // most one event file goes per call.
            break;
        }
    }
    // The log shows this text when the record has no usable id, because DeleteByObjectId is not
    // reached then.
    std::string error = "No record id";
    // A record is deleted only through an id of kind 1. The cancel counts as failed then, even if
    // its event file was removed above.
    if (call.idKind != 1 || call.id.empty() || call.DeleteByObjectId(call.id, error) != 0) {
        TraceLogF(moduleId, PLUTIL::kTraceError,
                  "%s(%d) Database error while removing call record for wakeup [%s] in room [%s] : %s", PL_FUNC,
                  __LINE__, shown.c_str(), Printable(room).c_str(), WriteError(error).c_str());
        return false;
    }
    log.notes.Set("Canceled the wakeup scheduled for: " + shown);
    return true;
}

// Cancels the room's stored calls, except those at wakeupTime's minute when keepSameTime is set,
// and returns whether any were kept. unreadable reports that the list or some call could not be
// read, so a call may still be set. With no calls stored it returns false and leaves unreadable
// false.
bool CommandWakeup::cancelOtherCalls_(GuestRoom& guestRoom, bool keepSameTime, bool& unreadable) {
    bool kept = false;
    unreadable = false;
    // This gives twelve digits, the same form as a stored call's eventtime.
    const std::string sameTime = PLUTIL::FormatFileTime(wakeupTime, kEventFormat);
    DBACCESS::WakeupCallList calls;
    // Only ReadOutcome::Failed counts as unreadable; any other outcome goes on with whatever calls
    // holds.
    if (DBACCESS::ReadWakeupCalls(room, "wakeupcall", calls) == DBACCESS::ReadOutcome::Failed) {
        LogDBError(PL_FUNC, __LINE__, "The wake-up calls of room " + Printable(room) + " could not be read");
        unreadable = true;
        return false;
    }
    for (const auto& [wakeupId, mailbox] : calls) {
        DBACCESS::WakeupCallEntry call;
        std::string error;
        try {
            const int read = call.ReadById(wakeupId, error);
            if (call.ReadFailed()) {
                // Not read is not gone: the call may still be set.
                LogDBError(PL_FUNC, __LINE__, error);
                unreadable = true;
                continue;
            }
            // Any other nonzero read result skips the call without marking unreadable.
            if (read != 0) continue;
        } catch (const std::exception& e) {
            LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
            unreadable = true;
            continue;
        }
        if (keepSameTime && call.eventtime.GetValue() == sameTime) {
            kept = true;
            continue;
        }
        PLUTIL::FileTime when = 0;
        // The result is ignored; when is used only for the note's display time.
        PLUTIL::TimestampToFileTime(when, call.eventtime.GetValue() + "00000");
        DBACCESS::WakeupLogDB log;
        log.actor.Set(user);
        log.source.Set(source);
        log.mailbox.Set(room);
        log.fname.Set(guestRoom.firstNameGet());
        log.lname.Set(guestRoom.lastNameGet());
        // Each cancelled call gets a log entry with action 1 and result 8 before its record is
        // removed. Neither the log write result nor the delete result changes the return value.
        log.action.Set(1);
        log.result.Set(8);
        log.eventtime.Set(call.eventtime.GetValue());
        log.wakeupid.Set(call.wakeupid.GetValue());
        log.promptid.Set(call.promptid.value);
        log.tenantid.Set(guestRoom.tenantIdGet());
        log.notes.Set("Canceled wakeup call scheduled for: " + PLUTIL::FormatFileTime(when, kDisplayFormat));
        log.Write(error);
        // As in cancelCall_, only an id of kind 1 leads to a delete; without one, only the log
        // entry is written.
        if (call.idKind == 1 && !call.id.empty()) call.DeleteByObjectId(call.id, error);
    }
    return kept;
}

}  // namespace HOSTEL
}  // namespace PELMORA
