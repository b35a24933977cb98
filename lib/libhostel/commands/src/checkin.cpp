// The check-in command: its run, the kind decision and the kinds that need no full check-in.
#include "libhostel/checkin.h"

#include <initializer_list>
#include <string>

#include "checkincommon.h"
#include "dbaccess/guestdb.h"
#include "dbaccess/installpath.h"
#include "dbaccess/plprofile.h"
#include "dbaccess/reportmbactivity.h"
#include "foundation/helpers.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/checkout.h"
#include "libhostel/eventapi.h"
#include "libhostel/guestroom.h"
#include "libhostel/move.h"
#include "libhostel/update.h"

namespace PELMORA {
namespace HOSTEL {

using checkin::Flag;
using checkin::GuestUnreadable;
using checkin::Printable;
using checkin::Text;
using checkin::WriteError;

namespace {

// typeOfCheckIn_'s answers when the guest record, or the room it decides on, could not be read.
constexpr int32_t kKindUnreadable = -1;
// The two negative kinds are distinct from every CHECKIN_ kind, since all of them share one switch
// in performKind_; there each negative kind only traces which record could not be read and answers
// false, so nothing is stored.
constexpr int32_t kKindRoomUnreadable = -2;

// True when the room's PBX link takes guest records: either its PBX id is the guest-level one, or
// it is the guest-PIN one and the link's gpinenabled override is on. addGuest_ hands a new guest
// to the drivers only when this holds.
bool SendsGuests(const DBACCESS::PLProfile& profile) {
    const int32_t pbx = profile.pbxid.value;
    return pbx == checkin::kPbxGuestLevel || (pbx == checkin::kPbxGuestPin && profile.pbxlink.overrides.gpinenabled.value);
}

// Request language for a guest record: the configuration's language of the PMS value.
int32_t GuestLanguage(const PLUTIL::TagMessage& request, const DBACCESS::PLHostel& configuration) {
    // The callers treat the result differently: addGuest_ stores it as given, updateGuest_ only
    // from 0, and duplicate_ only when it is positive and a valid language id.
    return checkin::LanguageOfPmsValue(configuration, Text(request, TAG_LANGUAGE));
}

}  // namespace

// The search ignores case and looks anywhere in the text: "Club Member" and "ELITE" both give
// "OBW". Any other text, the empty one included, comes back unchanged.
std::string VipTextMap(const std::string& text) {
    const std::string lower = PLUTIL::ToLower(text);
    if (lower.find("elite") != std::string::npos || lower.find("club") != std::string::npos) return "OBW";
    return text;
}

CommandCheckIn::~CommandCheckIn() = default;

// Clearing notStored_ first means a command object that runs more than once never carries notes
// from an earlier run into allStored_. An activation (MSG_ACTIVATE) reads its room from tag 4092
// and empties the guest id, so that id is empty in its traces and its report.
CommandResponse CommandCheckIn::run(PLUTIL::TagMessage& request, int32_t module, int32_t server) {
    notStored_.clear();
    CommandResponse response;
    const bool activate = request.GetMessageType() == MSG_ACTIVATE;
    readRequest(request, module, server, activate ? TAG_DESTINATION : TAG_ROOM);
    if (activate) guestId.clear();
    response.description = (activate ? "Activate " : "Check in ") + room;

    DBACCESS::PLHostel configuration;
    // This first read uses the run's own server number and only gives autoCreate_ for the room
    // lookup. A failed read answers "Database error" with no room read and no report written.
    const bool configurationRead = readHostel_(configuration, serverNumber, moduleId, PL_FUNC, __LINE__);
    autoCreate_ = configuration.pmsLink.overrides.enableautocreate.value;

    // An activation's reply, in its state: 2 done, 3 failed.
    auto activateReply = [&](const char* state) {
        response.reply.SetMessageType(MSG_ACTIVATE);
        response.reply.SetString(TAG_STATE_CODE, state);
        response.reply.SetString(TAG_DESTINATION, room);
        response.reply.SetString(TAG_ROOM, Text(request, TAG_ROOM));
        response.reply.SetString(TAG_REFERENCE, Text(request, TAG_REFERENCE));
    };
    // Every failure the run answers on its own carries "Database error" as its result text,
    // whatever the kind that failed. The reply type is the one the requester chose for failure,
    // which is 0 when the request names none.
    auto failureReply = [&]() {
        if (activate) {
            activateReply("3");
        } else {
            response.reply.SetMessageType(ReplyType(request, REPLY_FAILURE));
            response.reply.SetString(TAG_ROOM, room);
        }
        response.resultText = "Database error";
    };
    if (!configurationRead) {
        failureReply();
        return response;
    }

    GuestRoom guestRoom(room, moduleId, serverNumber, autoCreate_);
    // A load fault must not answer "Invalid room number", because the room may exist; it is
    // treated as a database failure instead.
    if (!guestRoom.found && guestRoom.loadFailed) {
        // A database fault while the room was read: the room may well exist.
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Room [%s] could not be read; not checked in.", PL_FUNC,
                  __LINE__, Printable(room).c_str());
        failureReply();
        return response;
    }
    // An unknown room answers with no report and no event. An activation echoes the requester's
    // own state code and sets tag 4102 to "1". Any other request gets the not-found reply type.
    if (!guestRoom.found) {
        if (activate) {
            response.reply.SetMessageType(MSG_ACTIVATE);
            response.reply.SetString(TAG_STATE_CODE, Text(request, TAG_STATE_CODE));
            response.reply.SetString(TAG_DESTINATION, room);
            response.reply.SetString(TAG_ROOM, Text(request, TAG_ROOM));
            response.reply.SetString(TAG_REFERENCE, Text(request, TAG_REFERENCE));
            response.reply.SetString(TAG_UNKNOWN_ROOM, "1");
        } else {
            response.reply.SetMessageType(ReplyType(request, REPLY_NOT_FOUND));
            response.reply.SetString(TAG_ROOM, room);
        }
        response.resultText = "Invalid room number";
        return response;
    }

    // The configuration is read again for the room's own hospitality server, which may differ from
    // the run's server number. Every kind then works from this second configuration.
    if (!readHostel_(configuration, guestRoom.serverNumber, moduleId, PL_FUNC, __LINE__)) {
        failureReply();
        return response;
    }
    if (guestRoom.guestPMS) response.description = "Check in guest " + guestId + " to room " + room;
    // The detail names the run's server number, not the room's. A run under server 0 reports
    // "Hospitality Server ID:0".
    const std::string detail = "Hospitality Server ID:" + std::to_string(serverNumber);

    // Only an activation names another room in tag 4046; a check-in reads its room once.
    const int32_t kind = activate ? typeOfCheckIn_(request, GuestRoom(Text(request, TAG_ROOM), moduleId,
                                                                      serverNumber, autoCreate_))
                                  : typeOfCheckIn_(request, guestRoom);
    // The kind is decided on the room in tag 4046: for an activation that is a second room object,
    // for a check-in it is the room already loaded. performKind_ then always acts on guestRoom,
    // the room the run checks in.
    response.success = performKind_(kind, guestRoom, request, configuration, response, PL_FUNC);
    // A missed guest move answers with the nested move's response; the reply is the check-in's own.
    const bool moveAnswers = kind == CHECKIN_MISSED_MOVE;
    // A missed move copies the nested move's whole response into this one. On success only the
    // reply is dropped, and the branches below build the check-in's own reply. On failure the run
    // keeps the nested response unless its result text is empty. For example, a failed check-out
    // of the former stay resets the response, leaving the text empty, so the check-in's own
    // failure reply is answered.
    if (moveAnswers && response.success) response.reply = PLUTIL::TagMessage();

    // The report is part of what a check-in stores: without it the check-in failed.
    bool reportTried = false;
    // The report is written only after the kind succeeded. A report that cannot be stored turns
    // the run into a failure and is noted; reportTried stops a second, failure report from being
    // written.
    if (response.success) {
        reportTried = true;
        if (writeReport_(DBACCESS::MBACTIVITY_CHECKIN, room, detail, *this, true, PL_FUNC, __LINE__) != 0) {
            unstored_("Check-in report", room, moduleId, PL_FUNC, __LINE__);
            response.success = false;
        }
    }

    if (response.success) {
        // Only a run under server number 0 sends the notice, and it goes to the room's own server.
        // A notice that fails is only traced and does not change the outcome.
        if (serverNumber == 0) {
            PLUTIL::TagTextMessage notice = noticeMessage_(MSG_CHECK_IN, room);
            notifyHostel_(notice, guestRoom.serverNumber, moduleId, PL_FUNC, __LINE__);
        }
        // A guest-level room takes this branch before the activation check, so a guest-level
        // activation gets the ordinary success reply, not state 2.
        if (guestRoom.guestPMS) {
            TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Guest check in [%s] to room [%s] finished", PL_FUNC,
                      __LINE__, Printable(guestId).c_str(), Printable(room).c_str());
            response.reply.SetMessageType(ReplyType(request, REPLY_SUCCESS));
            response.reply.SetString(TAG_ROOM, room);
        } else if (activate) {
            TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Activate [%s] finished", PL_FUNC, __LINE__,
                      Printable(room).c_str());
            activateReply("2");
        } else {
            TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Check in [%s] finished", PL_FUNC, __LINE__,
                      Printable(room).c_str());
            response.reply.SetMessageType(ReplyType(request, REPLY_SUCCESS));
            response.reply.SetString(TAG_ROOM, room);
        }
        response.resultText = "OK";
        // The tag is set before the event is raised, so the request the event is built from
        // already carries it.
        request.SetUInt(TAG_HOSTEL_SERVER, static_cast<uint32_t>(guestRoom.serverNumber));
        raiseEvent_(EVENT_CHECK_IN, request, moduleId);
    } else if (!moveAnswers || reportTried || response.resultText.empty()) {
        // A missed move answers with its nested move's failure unless the check-in's own part failed.
        failureReply();
    }
    // The not-stored trace comes only with a failure and only when something was noted.
    if (!response.success && !allStored_())
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Check in [%s] failed; not stored: %s.", PL_FUNC, __LINE__,
                  Printable(room).c_str(), unstoredText_().c_str());
    // Every run that reached its kind and failed writes a failure report. The result of that write
    // is not checked.
    if (!reportTried)
        writeReport_(DBACCESS::MBACTIVITY_CHECKIN, room, detail, *this, false, PL_FUNC, __LINE__);
    return response;
}

// Each case answers whether its kind succeeded. CHECKIN_MOVE_OCCUPIED stores nothing and succeeds.
// CHECKIN_FULL and CHECKIN_SYNC call fullCheckIn_ alike. CHECKIN_MOVE_VACANT calls it with false
// as the last argument. Both guest moves only point the guest record at this room.
bool CommandCheckIn::performKind_(int32_t kind, GuestRoom& guestRoom, const PLUTIL::TagMessage& request,
                                  const DBACCESS::PLHostel& configuration, CommandResponse& response, const char* function) {
    const std::string guest = Printable(guestId);
    const std::string where = Printable(room);
    const bool guestLevel = guestRoom.guestPMS;
    switch (kind) {
    case CHECKIN_MOVE_OCCUPIED:
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Destination room [%s] already checked in; nothing to do.",
                  function, __LINE__, where.c_str());
        return true;
    case CHECKIN_FULL:
        if (guestLevel)
            TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Perform full check-in of guest [%s] to room [%s]",
                      function, __LINE__, guest.c_str(), where.c_str());
        else
            TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Perform full check-in of room [%s]", function, __LINE__,
                      where.c_str());
        return fullCheckIn_(guestRoom, request, configuration, true);
    case CHECKIN_SYNC:
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Perform sync check-in of guest [%s] to room [%s]", function,
                  __LINE__, guest.c_str(), where.c_str());
        return fullCheckIn_(guestRoom, request, configuration, true);
    case CHECKIN_MOVE_VACANT:
        if (guestLevel)
            TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Moving guest [%s] to room [%s]; perform full check-in.",
                      function, __LINE__, guest.c_str(), where.c_str());
        else
            TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Moving to room [%s]; perform full check-in.", function,
                      __LINE__, where.c_str());
        return fullCheckIn_(guestRoom, request, configuration, false);
    case CHECKIN_ADD_GUEST:
        return addGuest_(guestRoom, request, configuration, function);
    case CHECKIN_UPDATE_GUEST:
        return updateGuest_(guestRoom, request, configuration, function);
    case CHECKIN_MOVE_GUEST:
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Moving guest [%s] to room [%s]; perform add guest", function,
                  __LINE__, guest.c_str(), where.c_str());
        return moveGuestRecord_(guestRoom, request, function);
    case CHECKIN_SHARE_MOVE:
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Moving guest [%s] to room [%s].", function, __LINE__,
                  guest.c_str(), where.c_str());
        return moveGuestRecord_(guestRoom, request, function);
    case CHECKIN_DUPLICATE:
        return duplicate_(guestRoom, request, configuration, function);
    case CHECKIN_MISSED_CHECKOUT:
        return missedCheckOut_(guestRoom, request, configuration, function);
    case CHECKIN_FULL_MOVE:
        return fullMove_(request, function);
    case CHECKIN_MISSED_MOVE:
        return missedMove_(request, response, function);
    case kKindUnreadable:
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Guest [%s] could not be read; room [%s] not checked in.",
                  function, __LINE__, guest.c_str(), where.c_str());
        return false;
    case kKindRoomUnreadable:
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Room [%s] could not be read; room [%s] not checked in.",
                  function, __LINE__, Printable(Text(request, TAG_ROOM)).c_str(), where.c_str());
        return false;
    default:
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Unknown check-in kind %d for room [%s].", function, __LINE__,
                  kind, where.c_str());
        return false;
    }
}

// For a guest recorded in another room while this room is vacant, the work runs in two nested
// steps. First a move from the recorded room to this one, typed 2002. Then a guest update of this
// room with the request's guest data.
bool CommandCheckIn::fullMove_(const PLUTIL::TagMessage& request, const char* function) {
    TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Moving guest [%s] to room [%s]; perform full move.", function,
              __LINE__, Printable(guestId).c_str(), Printable(room).c_str());
    const DBACCESS::GuestDB guest(guestId);
    if (guest.ReadFailed()) return GuestUnreadable(moduleId, guest, function, __LINE__);
    // AsUInt(-1) read into a signed value and written back with SetInt, so a missing source stays
    // -1 in both nested requests.
    const int32_t requestSource = request.GetTag(TAG_SOURCE).AsUInt(-1);

    // Of type 2002, so that the recorded room's drivers take it as that room's check-out.
    PLUTIL::TagMessage move(MSG_CHECK_OUT);
    move.SetString(TAG_ROOM, guest.mailbox.GetValue());
    move.SetString(TAG_DESTINATION, room);
    move.SetString(TAG_GUEST_ID, Text(request, TAG_GUEST_ID));
    move.SetString(TAG_USER, Text(request, TAG_USER));
    move.SetInt(TAG_SOURCE, requestSource);
    CommandMove nestedMove;
    // A failed move stops here: the update is never run, so no guest data lands in a room the
    // guest did not reach.
    if (!nestedMove.run(move, moduleId, serverNumber).success) return false;

    PLUTIL::TagMessage update(MSG_GUEST_UPDATE);
    update.SetString(TAG_ROOM, room);
    update.SetString(TAG_GUEST_ID, Text(request, TAG_GUEST_ID));
    update.SetString(TAG_USER, Text(request, TAG_USER));
    update.SetInt(TAG_SOURCE, requestSource);
    // Share and VIP are written as 0 or 1 whatever the request held. The string tags below are
    // copied even when they are empty.
    update.SetInt(TAG_SHARE, Flag(request, TAG_SHARE) ? 1 : 0);
    update.SetInt(TAG_VIP, Flag(request, TAG_VIP) ? 1 : 0);
    for (int32_t tag : std::initializer_list<int32_t>{TAG_ARRIVAL, TAG_DEPARTURE, TAG_LANGUAGE, TAG_FIRST_NAME, TAG_LAST_NAME, TAG_TITLE, TAG_GROUP})
        update.SetString(tag, Text(request, tag));
    // The three DID lists go over together, and only when the first one is non-empty.
    if (!Text(request, TAG_DIDS).empty())
        for (int32_t tag : std::initializer_list<int32_t>{TAG_DIDS, TAG_DID_LIST_2, TAG_DID_LIST_3}) update.SetString(tag, Text(request, tag));
    CommandUpdate nestedUpdate;
    return nestedUpdate.run(update, moduleId, serverNumber).success;
}

// For a guest recorded elsewhere who asks for an occupied room without sharing, the current stay
// is checked out (archiving its new messages). The guest is then moved from the recorded room into
// this one. On return, response holds the nested move's response, or an empty one when the
// check-out failed.
bool CommandCheckIn::missedMove_(const PLUTIL::TagMessage& request, CommandResponse& response,
                                 const char* function) {
    const DBACCESS::GuestDB guest(guestId);
    // This failure leaves response untouched, with an empty result text, so run answers its own
    // failure reply.
    if (guest.ReadFailed()) return GuestUnreadable(moduleId, guest, function, __LINE__);
    const std::string recorded = guest.mailbox.GetValue();
    TraceLogF(moduleId, PLUTIL::kTraceInfo,
              "%s(%d) Missed checkout! Clear room %s and perform full move of guest [%s] from room [%s]", function,
              __LINE__, Printable(room).c_str(), Printable(guestId).c_str(), Printable(recorded).c_str());
    const int32_t requestSource = request.GetTag(TAG_SOURCE).AsUInt(-1);

    PLUTIL::TagMessage checkOut(MSG_CHECK_OUT);
    // The room cleared is the request's tag 4046, under this run's server number. missedCheckOut_,
    // by contrast, checks out under server 0.
    checkOut.SetString(TAG_ROOM, Text(request, TAG_ROOM));
    checkOut.SetString(TAG_USER, Text(request, TAG_USER));
    checkOut.SetInt(TAG_SOURCE, requestSource);
    checkOut.SetUInt(TAG_ARCHIVE, 1);
    CommandCheckOut nestedCheckOut;
    const CommandResponse cleared = nestedCheckOut.run(checkOut, moduleId, serverNumber);
    if (!cleared.success) {
        // The room's other guests are still there: the guest is not moved in among them.
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Checkout of all guests in room %s failed.  Error :  %s",
                  function, __LINE__, Printable(room).c_str(), Printable(cleared.resultText).c_str());
        unstored_("Check-out of the former stay", room, moduleId, function, __LINE__);
        // The reset leaves the result text empty, and run takes that as a sign to answer its own
        // failure.
        response = CommandResponse();
        return false;
    }

    PLUTIL::TagMessage move(MSG_MOVE);
    move.SetString(TAG_ROOM, recorded);
    move.SetString(TAG_USER, Text(request, TAG_USER));
    move.SetInt(TAG_SOURCE, requestSource);
    move.SetString(TAG_DESTINATION, Text(request, TAG_ROOM));
    move.SetString(TAG_GUEST_ID, guestId);
    CommandMove nestedMove;
    // The nested response, reply and texts included, becomes the check-in's answer. run then
    // clears the reply on success.
    response = nestedMove.run(move, moduleId, serverNumber);
    if (!response.success)
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Move guest %s from %s to %s failed.  Error :  %s", function,
                  __LINE__, Printable(guestId).c_str(), Printable(recorded).c_str(), Printable(room).c_str(),
                  Printable(response.resultText).c_str());
    return response.success;
}

// How the kind is chosen. When the room is not guest-level or no guest id is given, only the
// part-of-move flag and the room's occupancy count. Otherwise the guest record decides. Example:
// guest G is recorded in 101, the request names 102, and 102 is occupied with no share or move
// flag: that gives CHECKIN_MISSED_MOVE. With 102 vacant it gives CHECKIN_FULL_MOVE.
int32_t CommandCheckIn::typeOfCheckIn_(const PLUTIL::TagMessage& request, const GuestRoom& target) {
    const std::string requestGuest = Text(request, TAG_GUEST_ID);
    const std::string requestRoom = Text(request, TAG_ROOM);
    const bool sync = Flag(request, TAG_SYNC);
    const bool move = Flag(request, TAG_PART_OF_MOVE);
    const bool share = Flag(request, TAG_SHARE);

    // A room the database failed to give has no known occupancy: no kind fits.
    if (target.loadFailed) return kKindRoomUnreadable;
    const bool occupied = target.mailbox.room.occupied.value;

    if (!target.guestPMS || requestGuest.empty()) {
        if (move) return occupied ? CHECKIN_MOVE_OCCUPIED : CHECKIN_MOVE_VACANT;
        return occupied ? CHECKIN_DUPLICATE : CHECKIN_FULL;
    }

    DBACCESS::GuestDB guest(requestGuest);
    // A guest record the database could not give is not a new guest: no kind fits.
    if (guest.ReadFailed()) return kKindUnreadable;
    // A record whose guest id reads back empty counts as no guest record, so the guest is new.
    const bool exists = !guest.guestid.GetValue().empty();
    const std::string recorded = guest.mailbox.GetValue();
    if (exists && !recorded.empty() && recorded != requestRoom) {
        // When the request is part of a move, a guest recorded elsewhere is expected, so no error
        // is traced.
        if (!move)
            TraceLogF(moduleId, PLUTIL::kTraceError,
                      "%s(%d) Error: Guest [%s] is already checked into room [%s], not [%s]; assuming a missed guest move.",
                      PL_FUNC, __LINE__, Printable(requestGuest).c_str(), Printable(recorded).c_str(),
                      Printable(requestRoom).c_str());
        if (!occupied) return CHECKIN_FULL_MOVE;
        if (share) return CHECKIN_SHARE_MOVE;
        return move ? CHECKIN_MISSED_CHECKOUT : CHECKIN_MISSED_MOVE;
    }
    const bool here = exists && recorded == requestRoom;
    // Example for a guest who is new or recorded here: part of a move gives CHECKIN_MOVE_GUEST for
    // an occupied room. Otherwise, a vacant room gives CHECKIN_SYNC when recorded here and
    // CHECKIN_FULL when new. An occupied room gives CHECKIN_UPDATE_GUEST when recorded here with
    // the sync flag, CHECKIN_DUPLICATE when recorded here without it, CHECKIN_ADD_GUEST for a new
    // guest with share, and CHECKIN_MISSED_CHECKOUT for a new guest without share.
    if (move) return occupied ? CHECKIN_MOVE_GUEST : CHECKIN_MOVE_VACANT;
    if (!occupied) return here ? CHECKIN_SYNC : CHECKIN_FULL;
    if (here) return sync ? CHECKIN_UPDATE_GUEST : CHECKIN_DUPLICATE;
    return share ? CHECKIN_ADD_GUEST : CHECKIN_MISSED_CHECKOUT;
}

// A new guest shares an occupied room: only the guest record is written, the room's own data is
// left as it is. The group join and the PBX hand-over may note failures, and allStored_ then turns
// the check-in into a failure.
bool CommandCheckIn::addGuest_(GuestRoom& guestRoom, const PLUTIL::TagMessage& request,
                               const DBACCESS::PLHostel& configuration, const char* function) {
    TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Adding guest [%s] to room [%s]", function, __LINE__,
              Printable(guestId).c_str(), Printable(room).c_str());
    DBACCESS::GuestDB guest;
    guest.guestid.Set(guestId);
    guest.mailbox.Set(room);
    guest.name.first_display.Set(Text(request, TAG_FIRST_NAME));
    guest.name.last_display.Set(Text(request, TAG_LAST_NAME));
    guest.name.title.Set(VipTextMap(Text(request, TAG_TITLE)));
    guest.vip.Set(Flag(request, TAG_VIP));
    // The mapped language is stored without any range check.
    guest.language.Set(GuestLanguage(request, configuration));
    guest.group.Set(Text(request, TAG_GROUP));
    guest.arrivaldate.Set(Text(request, TAG_ARRIVAL));
    guest.departuredate.Set(Text(request, TAG_DEPARTURE));
    guest.SetCheckedIn();
    std::string error;
    const int rc = guest.Write(error);
    if (rc != 0) {
        // The new guest record is the whole check-in: without it the request failed.
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Failed saving guest data to database (%s); err = %d [%s]",
                  function, __LINE__, Printable(guestId).c_str(), rc, WriteError(error).c_str());
        return false;
    }
    const std::string group = Text(request, TAG_GROUP);
    if (!group.empty()) joinGroup_(guestRoom, group, moduleId, function, __LINE__);
    const DBACCESS::PLProfile profile = guestRoom.profileGet();
    // Whether the link would take the guest is unknown here, so no hand-over is tried, and the
    // task is noted instead.
    if (profile.ReadFailed()) {
        // Whether the PBX link takes the guest is not known: its task counts as not stored.
        LogDBError(function, __LINE__, "The PBX link profile of room " + Printable(room) + " could not be read");
        unstored_("PBX link tasks", room, moduleId, function, __LINE__);
    } else if (SendsGuests(profile)) {
        // The driver message keeps the request's type, carries only this room and guest, and flags
        // a name change outside any move.
        PLUTIL::TagMessage pbx(request.GetMessageType());
        pbx.SetString(TAG_ROOM, room);
        pbx.SetString(TAG_GUEST_ID, guestId);
        pbx.SetInt(TAG_NAME_CHANGED, 1);
        pbx.SetInt(TAG_PART_OF_MOVE, 0);
        pbx.SetString(TAG_PROFILE_ID, profile.GetId());
        pbxHandOver_(
            guestRoom, pbx,
            "Unable to send checkin for room " + Printable(room) + " (guest " + Printable(guestId) + ") to PBX link.",
            function, __LINE__);
    }
    return allStored_();
}

// This handles a sync for a guest recorded in this occupied room. First the guest record is
// updated; then, only when this guest is the room's sponsor, the room mirrors it. Names are set as
// a pair: first "Ann" with an empty last name stores an empty last name. VIP, title and both dates
// are always overwritten, even with empty text.
bool CommandCheckIn::updateGuest_(GuestRoom& guestRoom, const PLUTIL::TagMessage& request,
                                  const DBACCESS::PLHostel& configuration, const char* function) {
    TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Update guest [%s] in room [%s]; data sync", function, __LINE__,
              Printable(guestId).c_str(), Printable(room).c_str());
    DBACCESS::GuestDB guest(guestId);
    if (guest.ReadFailed()) return GuestUnreadable(moduleId, guest, function, __LINE__);
    const std::string group = Text(request, TAG_GROUP);
    if (!group.empty()) guest.group.Set(group);
    const int32_t language = GuestLanguage(request, configuration);
    if (language >= 0) guest.language.Set(language);
    const std::string first = Text(request, TAG_FIRST_NAME);
    const std::string last = Text(request, TAG_LAST_NAME);
    if (!first.empty() || !last.empty()) {
        guest.name.first_display.Set(first);
        guest.name.last_display.Set(last);
    }
    guest.vip.Set(Flag(request, TAG_VIP));
    guest.name.title.Set(VipTextMap(Text(request, TAG_TITLE)));
    guest.arrivaldate.Set(Text(request, TAG_ARRIVAL));
    guest.departuredate.Set(Text(request, TAG_DEPARTURE));
    std::string error;
    const int rc = guest.Write(error);
    if (rc != 0) {
        // As for a new guest: the guest record is what this kind stores.
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Failed saving guest data to database (%s); err = %d [%s]",
                  function, __LINE__, Printable(guestId).c_str(), rc, WriteError(error).c_str());
        unstored_("Guest record " + Printable(guestId), room, moduleId, function, __LINE__);
        return false;
    }
    // A guest who is not the sponsor changes only the record, and nothing has been noted by this
    // point, so it succeeds.
    if (guestId != guestRoom.sponsorGet()) return true;

    PLUTIL::TagMessage pbx(MSG_GUEST_UPDATE);
    pbx.SetString(TAG_ROOM, room);
    bool changed = false;
    // The name and VIP tags only flag what changed; the driver reads the values from the room.
    if (!guest.name.first_display.GetValue().empty() || !guest.name.last_display.GetValue().empty()) {
        guestRoom.firstNameSet(guest.name.first_display.GetValue());
        guestRoom.lastNameSet(guest.name.last_display.GetValue());
        pbx.SetInt(TAG_NAME_CHANGED, 1);
        changed = true;
    }
    if (!guest.name.title.GetValue().empty()) {
        guestRoom.titleSet(guest.name.title.GetValue());
        changed = true;
    }
    // VIP is flagged to the drivers only when it differs from the room's current value.
    if (guest.vip.value != guestRoom.mailbox.room.vip.value) {
        guestRoom.vipSet(guest.vip.value);
        pbx.SetInt(TAG_VIP, 1);
        changed = true;
    }
    // The dates are copied and the room saved even when nothing else changed. A title change alone
    // sends the drivers an update with no flag set.
    guestRoom.arrivalSet(guest.arrivaldate.GetValue());
    guestRoom.departureSet(guest.departuredate.GetValue());
    const bool saved = guestRoom.save();
    if (changed)
        pbxHandOver_(guestRoom, pbx,
                     "Unable to send guest update for guest " + Printable(guestId) + " in room " + Printable(room) +
                         " to PBX link.",
                     function, __LINE__);
    // A failed save fails the check-in, even though the drivers may already have been told.
    return saved && allStored_();
}

// Only the guest record's room changes, and the group is joined. A failed record write returns
// false without a note.
bool CommandCheckIn::moveGuestRecord_(GuestRoom& guestRoom, const PLUTIL::TagMessage& request, const char* function) {
    DBACCESS::GuestDB guest(guestId);
    if (guest.ReadFailed()) return GuestUnreadable(moduleId, guest, function, __LINE__);
    guest.mailbox.Set(room);
    std::string error;
    const int rc = guest.Write(error);
    if (rc != 0) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Database error moving guest [%s]; err = %d [%s]", function,
                  __LINE__, Printable(guestId).c_str(), rc, WriteError(error).c_str());
        return false;
    }
    const std::string group = Text(request, TAG_GROUP);
    if (!group.empty()) joinGroup_(guestRoom, group, moduleId, function, __LINE__);
    return allStored_();
}

// This handles a check-in to an already occupied room that has no new guest to add. The room takes
// the request's names, VIP, language and dates, and the drivers always get an update, even when
// nothing was flagged.
bool CommandCheckIn::duplicate_(GuestRoom& guestRoom, const PLUTIL::TagMessage& request,
                                const DBACCESS::PLHostel& configuration, const char* function) {
    if (guestRoom.guestPMS)
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Duplicate check-in of guest [%s] to room [%s]", function,
                  __LINE__, Printable(guestId).c_str(), Printable(room).c_str());
    else
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Duplicate check-in for room [%s]", function, __LINE__,
                  Printable(room).c_str());
    PLUTIL::TagMessage pbx(MSG_GUEST_UPDATE);
    pbx.SetString(TAG_ROOM, room);
    const std::string first = Text(request, TAG_FIRST_NAME);
    const std::string last = Text(request, TAG_LAST_NAME);
    const std::string title = Text(request, TAG_TITLE);
    if (!first.empty() || !last.empty()) {
        guestRoom.firstNameSet(first);
        guestRoom.lastNameSet(last);
        guestRoom.titleSet(VipTextMap(title));
        pbx.SetInt(TAG_NAME_CHANGED, 1);
    }
    if (!title.empty()) guestRoom.titleSet(title);
    // A missing VIP tag reads as -1 and leaves VIP alone. Any value above 0 turns VIP on.
    const int32_t vip = request.GetTag(TAG_VIP).AsUInt(-1);
    if (vip >= 0) {
        guestRoom.vipSet(vip > 0);
        pbx.SetInt(TAG_VIP, 1);
    }
    const int32_t language = GuestLanguage(request, configuration);
    // A language of 0 or below, or one that is not a known id, leaves the room's language
    // unchanged.
    if (language > 0 && DBACCESS::IsValidLanguageId(language)) {
        guestRoom.languageSet(language);
        pbx.SetInt(TAG_LANGUAGE, 1);
    }
    // The dates are taken as given, so a request without dates clears the room's dates.
    guestRoom.arrivalSet(Text(request, TAG_ARRIVAL));
    guestRoom.departureSet(Text(request, TAG_DEPARTURE));
    // A room that cannot be written is no check-in.
    const bool saved = guestRoom.save();
    pbxHandOver_(guestRoom, pbx, "Unable to send update for room " + Printable(room) + " to PBX link.", function,
                 __LINE__);
    return saved && allStored_();
}

// This clears a stay the PMS never checked out. All guests of the room are checked out with their
// new messages archived, the room is read again, and a full check-in follows over the emptied
// room.
bool CommandCheckIn::missedCheckOut_(GuestRoom& guestRoom, const PLUTIL::TagMessage& request,
                                     const DBACCESS::PLHostel& configuration, const char* function) {
    TraceLogF(moduleId, PLUTIL::kTraceInfo,
              "%s(%d) Missed checkout! Clear room %s and perform full checkin of guest [%s]", function, __LINE__,
              Printable(room).c_str(), Printable(guestId).c_str());
    PLUTIL::TagMessage checkOut(MSG_CHECK_OUT);
    checkOut.SetString(TAG_ROOM, room);
    checkOut.SetString(TAG_USER, user);
    checkOut.SetInt(TAG_SOURCE, source);
    checkOut.SetInt(TAG_ARCHIVE, 1);
    CommandCheckOut nested;
    // The nested check-out runs under server number 0, whatever this run's server number is.
    const CommandResponse result = nested.run(checkOut, moduleId, 0);
    if (!result.success) {
        // The former stay is still there (its guests, DIDs and groups): no check-in over it.
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Checkout of all guests in room %s failed.  Error :  %s",
                  function, __LINE__, Printable(room).c_str(), Printable(result.resultText).c_str());
        unstored_("Check-out of the former stay", room, moduleId, function, __LINE__);
        return false;
    }
    // The check-out changed the stored room, so it is reloaded. The full check-in then starts from
    // the room as the check-out left it, not from the copy loaded before.
    guestRoom.load();
    if (guestRoom.loadFailed) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Room [%s] could not be read again; not checked in.",
                  function, __LINE__, Printable(room).c_str());
        return false;
    }
    return fullCheckIn_(guestRoom, request, configuration, true);
}

}  // namespace HOSTEL
}  // namespace PELMORA
