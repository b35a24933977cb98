// The move command: its run, the two reports, the reply and event, and the steps the guest move
// and the room move share.
#include "libhostel/move.h"

#include <exception>
#include <string>

#include "checkincommon.h"
#include "dbaccess/plhostel.h"
#include "dbaccess/reportmbactivity.h"
#include "dbaccess/wakeupcall.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/checkout.h"
#include "libhostel/eventapi.h"
#include "libhostel/guestroom.h"
#include "libhostel/msgserver.h"
#include "libhostel/update.h"
#include "libhostel/wakeup.h"

namespace PELMORA {
namespace HOSTEL {

using checkin::Printable;
using checkin::Text;
using checkin::WriteError;

namespace {

constexpr char kWakeupCollection[] = "wakeupcall";
constexpr char kGroupCollection[] = "group";

// Moves running on this thread, the outermost included.
thread_local int tMoveNesting = 0;

// Counts this run into tMoveNesting for exactly the lifetime of run's scope, so every return path,
// the early refusal included, undoes the increment; copying is deleted because a copy would
// decrement twice.
struct NestingGuard {
    NestingGuard() { ++tMoveNesting; }
    ~NestingGuard() { --tMoveNesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

// The loaded mailbox's number when it is digits only; empty otherwise.
std::string PlainNumber(const GuestRoom& guestRoom) {
    const std::string number = guestRoom.mailbox.number.GetValue();
    return checkin::IsDigitsOnly(number) ? number : std::string();
}

}  // namespace

// Maps the request's source to the method value stored on each move report; any source not listed,
// an absent one included, gets 13.
int32_t MoveReportMethod(int32_t source) {
    switch (source) {
    case SOURCE_ADMIN: return 12;
    case SOURCE_RESTAPI: return 10;
    case SOURCE_PMS: return 9;
    case SOURCE_RESTAPI_USER: return 24;
    default: return 13;
    }
}

CommandMove::~CommandMove() = default;

// Reads the request into members, refuses over-deep nesting, loads both rooms, writes the two move
// reports and then hands off to moveGuest or moveRoom. Any step that unstored_ recorded turns the
// whole result into a "Database error" failure, and only a full success raises EVENT_MOVE.
CommandResponse CommandMove::run(PLUTIL::TagMessage& request, int32_t module, int32_t server) {
    // The list of unstored steps belongs to one run; it is cleared first so that a reused command
    // object does not fail on an earlier move's faults.
    notStored_.clear();
    moduleId = module;
    serverNumber = server;
    guestId = Text(request, TAG_GUEST_ID);
    room = Text(request, TAG_ROOM);
    destination = Text(request, TAG_DESTINATION);
    source = request.GetTag(TAG_SOURCE).AsUInt(-1);
    user = Text(request, TAG_USER);

    CommandResponse response;
    // Fixed here and put back after the sub-move, whose fresh response would otherwise lose it.
    response.description = guestId.empty() ? "Move from " + room + " to " + destination
                                           : "Move guest " + guestId + " from " + room + " to " + destination;

    NestingGuard nesting;
    // The guard has already counted this run, so the outermost move sees 1; with kMaxNesting at N,
    // the (N+1)th nested move on the same thread is refused before anything is read.
    if (tMoveNesting > kMaxNesting) {
        TraceLogF(moduleId, PLUTIL::kTraceError,
                  "%s(%d) Move of guest [%s] from %s to %s is nested %d deep; refused.", PL_FUNC, __LINE__,
                  Printable(guestId).c_str(), Printable(room).c_str(), Printable(destination).c_str(), tMoveNesting);
        response.reply.SetMessageType(ReplyType(request, REPLY_FAILURE));
        response.reply.SetString(TAG_ROOM, room);
        response.resultText = "Database error";
        return response;
    }

    // A move from a program reads the first server's settings, but never creates a room.
    // A configuration the database failed to give: nothing is moved on the defaults.
    auto unread = [&]() {
        response.reply.SetMessageType(ReplyType(request, REPLY_FAILURE));
        response.reply.SetString(TAG_ROOM, room);
        response.resultText = "Database error";
        return response;
    };
    // Settings are read before the rooms; a failed read ends the move through unread, which
    // returns a copy of the response carrying a failure reply.
    DBACCESS::PLHostel configuration;
    if (!readHostel_(configuration, serverNumber != 0 ? serverNumber : 1, moduleId, PL_FUNC, __LINE__)) return unread();
    // Auto-creation lets GuestRoom create a missing room; it stays off for server 0 whatever the
    // setting says.
    const bool autoCreate = serverNumber != 0 && configuration.pmsLink.overrides.enableautocreate.value;

    GuestRoom from(room, moduleId, serverNumber, autoCreate);
    GuestRoom to(destination, moduleId, serverNumber, autoCreate);
    // loadFailed separates a database fault from a room that simply does not exist; only a room
    // that is really missing gives REPLY_NOT_FOUND below.
    if ((!from.found && from.loadFailed) || (!to.found && to.loadFailed)) {
        // A database fault while a room was read: both may well exist.
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Room [%s] could not be read; no move from %s to %s.",
                  PL_FUNC, __LINE__, Printable(from.loadFailed ? room : destination).c_str(), Printable(room).c_str(),
                  Printable(destination).c_str());
        response.reply.SetMessageType(ReplyType(request, REPLY_FAILURE));
        response.reply.SetString(TAG_ROOM, room);
        response.resultText = "Database error";
        return response;
    }
    // The source is checked first, so when both rooms are missing the reply names the source room.
    if (!from.found || !to.found) {
        response.reply.SetMessageType(ReplyType(request, REPLY_NOT_FOUND));
        if (!from.found) {
            response.resultText = "Invalid source room number";
            response.reply.SetString(TAG_ROOM, room);
        } else {
            response.resultText = "Invalid destination room number";
            response.reply.SetString(TAG_ROOM, destination);
        }
        return response;
    }
    // Read again for the source room's own server, which can differ from the one the request
    // named; the settings are not used further here, but a failed read stops the move before any
    // report is written.
    if (!readHostel_(configuration, from.serverNumber, moduleId, PL_FUNC, __LINE__)) return unread();
    // Kept as members for messagesMove_, roomStatusNotice_ and wakeupsMove_; an empty value makes
    // each of them skip its work or its class of service.
    sourceNumber_ = PlainNumber(from);
    destinationNumber_ = PlainNumber(to);

    const std::string detail = "From: " + room + " to " + destination;
    // One report per room, source first; each write is tried twice, and a room whose report still
    // fails is recorded as unstored, which then blocks the move.
    for (const std::string& mailbox : {room, destination}) {
        DBACCESS::ReportMailboxActivityDB report(kActivityMove, mailbox, detail);
        report.method.Set(MoveReportMethod(source));
        report.username = user;
        int rc = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string error;
            rc = report.Write(error);
            if (rc == 0) break;
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Database write failure: %s", PL_FUNC, __LINE__,
                      WriteError(error).c_str());
        }
        if (rc != 0) unstored_("Move report", mailbox, moduleId, PL_FUNC, __LINE__);
    }
    // The reports are part of what a move stores; without them nothing is moved.
    const std::string description = response.description;
    // The destination's guestPMS flag picks the guest move; otherwise the room move takes the
    // whole occupancy.
    if (allStored_()) response = to.guestPMS ? moveGuest(from, to, request) : moveRoom(from, to, request);
    response.description = description;
    // Checked again after the sub-move: a step it recorded as unstored fails the command even when
    // the sub-move set success.
    if (!allStored_()) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Move from [%s] to [%s] failed; not stored: %s.", PL_FUNC,
                  __LINE__, Printable(room).c_str(), Printable(destination).c_str(), unstoredText_().c_str());
        response.success = false;
        // The reply is replaced rather than amended, so no tag the sub-move set survives into the
        // failure.
        response.reply = PLUTIL::TagMessage();
        response.reply.SetMessageType(ReplyType(request, REPLY_FAILURE));
        response.reply.SetString(TAG_ROOM, room);
        response.resultText = "Database error";
    }
    if (!response.success) return response;

    if (to.guestPMS)
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Move guest [%s] from room [%s] to [%s] finished.", PL_FUNC,
                  __LINE__, Printable(guestId).c_str(), Printable(room).c_str(), Printable(destination).c_str());
    else
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) %s from [%s] to [%s] finished.", PL_FUNC, __LINE__,
                  response.resultText.c_str(), Printable(room).c_str(), Printable(destination).c_str());
    response.reply.SetMessageType(ReplyType(request, REPLY_SUCCESS));
    response.reply.SetString(TAG_ROOM, room);
    response.reply.SetString(TAG_STATUS_TEXT, "MMOKAY");
    response.resultText = "OK";
    // The request itself is tagged with the source room's server before it is handed on as the
    // move event.
    request.SetUnsigned(TAG_HOSTEL_SERVER, static_cast<uint32_t>(from.serverNumber));
    raiseEvent_(EVENT_MOVE, request, moduleId);
    return response;
}

// Asks the message server to move stored messages from the source's plain number to the
// destination's; the result is not checked, so a failed message move is neither logged nor counted
// as unstored.
void CommandMove::messagesMove_() {
    if (sourceNumber_.empty() || destinationNumber_.empty()) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Rooms %s and %s have no plain mailbox numbers; messages not moved.",
                  PL_FUNC, __LINE__, Printable(room).c_str(), Printable(destination).c_str());
        return;
    }
    MessageServerPacket packet;
    // The source number goes in the short text field, the destination number in the first text
    // field.
    packet.SetTextAt(MSGSERVER::kShortTextOffset, MSGSERVER::kShortTextSize, sourceNumber_);
    packet.SetTextAt(MSGSERVER::kText1Offset, MSGSERVER::kTextSize, destinationNumber_);
    int32_t result = 0;
    SendRequestToMessageServer(packet, MSGSERVER::kMoveMessages, result);
}

// Copies room info, the room arrays and, when withDnd is set, the call-blocking state; the text
// count is copied only when above zero, so a source with no texts leaves the destination's count
// as it was.
void CommandMove::copySource_(const GuestRoom& from, GuestRoom& to, bool withDnd) {
    to.roomInfoSet(from.roomInfoGet());
    to.roomArrayCopy(from);
    if (from.mailbox.room.textcount.value > 0) to.textCountSet(from.mailbox.room.textcount.value);
    if (withDnd) to.dndSet(from.mailbox.callblocking.value);
}

void CommandMove::takeOverStay_(const GuestRoom& from, GuestRoom& to, int32_t wakeupServer, const char* function) {
    // Reread without auto-creation because the nested check-in has just rewritten the destination;
    // saving the copy loaded earlier would overwrite what the check-in stored.
    to = GuestRoom(destination, moduleId, serverNumber, false);
    // Messages are moved before the found check, so they go to the destination even when it could
    // not be read again.
    messagesMove_();
    if (!to.found) {
        // A room that was not read again is not written over.
        unstored_("Room mailbox", destination, moduleId, function, __LINE__);
        return;
    }
    // Copy, save, notice and wake-ups run in this order; a failed save is recorded, but the notice
    // and the wake-ups still follow.
    copySource_(from, to, true);
    if (!to.save()) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Unable to move the text message count from %s to %s.",
                  function, __LINE__, Printable(room).c_str(), Printable(destination).c_str());
        unstored_("Room mailbox", destination, moduleId, function, __LINE__);
    }
    roomStatusNotice_(from, to);
    wakeupsMove_(wakeupServer, function);
}

// Tells the switch link the destination's class of service and do-not-disturb state, both taken
// from the source, marked as part of a move.
void CommandMove::roomStatusNotice_(const GuestRoom& from, GuestRoom& to) {
    PLUTIL::TagMessage notice(MSG_ROOM_STATUS);
    notice.SetString(TAG_ROOM, destination);
    // The source's class of service as its mailbox, read with the room, holds it: a read of its own
    // that the database failed would stand in the phone state file's value.
    notice.SetString(TAG_COS, sourceNumber_.empty() ? std::string() : from.mailbox.room.restrict.GetValue());
    notice.SetInt(TAG_DND, from.mailbox.callblocking.value ? 1 : 0);
    notice.SetInt(TAG_PART_OF_MOVE, 1);
    // Its answer is not looked at; only tasks the database failed to store count.
    to.pbxSendRequest(notice);
    if (to.pbxStoreFailed()) unstored_("PBX link tasks", destination, moduleId, PL_FUNC, __LINE__);
}

// Re-creates each pending wake-up call of the source room on the destination through a nested
// CommandWakeup run on wakeupServer; nothing is done without a plain source number, and a list
// that could not be read is logged but not counted as unstored.
void CommandMove::wakeupsMove_(int32_t wakeupServer, const char* function) {
    if (sourceNumber_.empty()) return;
    DBACCESS::WakeupCallList calls;
    if (DBACCESS::ReadWakeupCalls(sourceNumber_, kWakeupCollection, calls) == DBACCESS::ReadOutcome::Failed) {
        LogDBError(function, __LINE__, "The wake-up calls of room " + Printable(sourceNumber_) + " could not be read");
        return;
    }
    for (const auto& entry : calls) {
        std::string eventTime;
        try {
            const DBACCESS::WakeupCallEntry call(entry.first);
            eventTime = call.eventtime.GetValue();
            const int32_t status = call.status.value;
            if (call.ReadFailed()) {
                // Not read is not gone: the call is named below as not moved.
                LogDBError(function, __LINE__, "Wake-up call " + Printable(entry.first) + " could not be read");
            } else {
                // Entries with no mailbox, no event time, or a status other than 0 or 1 are
                // skipped without an error.
                if (call.mailbox.GetValue().empty() || eventTime.empty() || (status != 0 && status != 1)) continue;
                PLUTIL::TagMessage set(MSG_WAKEUP_SET);
                set.SetString(TAG_ROOM, destination);
                // The event time is split by position: a 12-character value gives an 8-character
                // date and a 4-character time, while an 8-character value gives an empty time.
                set.SetString(TAG_DATE, eventTime.substr(0, 8));
                set.SetString(TAG_TIME, eventTime.size() > 8 ? eventTime.substr(8, 4) : std::string());
                set.SetString(TAG_USER, call.actor.GetValue());
                set.SetInt(TAG_SOURCE, call.source.value);
                CommandWakeup wakeup;
                // Only a successful set skips the error log below; a read failure, an exception or
                // a refused set all reach it.
                if (wakeup.run(set, moduleId, wakeupServer).success) continue;
            }
        } catch (const std::exception& e) {
            LogDBError(function, __LINE__, WriteError(e.what()));
        }
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error moving wakeup call [%s] from %s to %s.", function,
                  __LINE__, Printable(eventTime).c_str(), Printable(room).c_str(), Printable(destination).c_str());
    }
}

// Returns true only when ReplaceMemberInGroups reported no database failure on its first or second
// try; a failure after both is recorded as unstored for the source room.
bool CommandMove::groupsHandOver_(const char* function) {
    // Tried once more when the database fails it: the groups handed over already no longer list
    // the source.
    bool failed = false;
    ReplaceMemberInGroups(room, destination, kGroupCollection, &failed);
    if (failed) ReplaceMemberInGroups(room, destination, kGroupCollection, &failed);
    if (failed) unstored_("Hand-over of its groups", room, moduleId, function, __LINE__);
    return !failed;
}

// Runs a nested check-out of the given room with this move's user and source; withGuest adds an
// empty guest ID tag and partOfMove adds the move flag. Returns the nested command's success and
// logs only failures that carry a result text.
bool CommandMove::checkOut_(const std::string& which, bool withGuest, bool partOfMove, const char* function) {
    PLUTIL::TagMessage request(MSG_CHECK_OUT);
    request.SetString(TAG_USER, user);
    request.SetInt(TAG_SOURCE, source);
    request.SetString(TAG_ROOM, which);
    if (withGuest) request.SetString(TAG_GUEST_ID, std::string());
    if (partOfMove) request.SetInt(TAG_PART_OF_MOVE, 1);
    CommandCheckOut nested;
    const CommandResponse result = nested.run(request, moduleId, serverNumber);
    if (!result.success && !result.resultText.empty())
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error checking out %s:  %s", function, __LINE__,
                  Printable(which).c_str(), Printable(result.resultText).c_str());
    return result.success;
}

}  // namespace HOSTEL
}  // namespace PELMORA
