// The check-out command: its run, the guests of a guest-level room and the room's DIDs.
#include "libhostel/checkout.h"

#include <string>

#include "checkincommon.h"
#include "dbaccess/guestdb.h"
#include "dbaccess/guestdid.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/plgroup.h"
#include "dbaccess/plhostel.h"
#include "dbaccess/plprofile.h"
#include "dbaccess/pltenant.h"
#include "dbaccess/reportmbactivity.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/checkin.h"
#include "libhostel/eventapi.h"
#include "libhostel/guestroom.h"
#include "libhostel/roomhelpers.h"

namespace PELMORA {
namespace HOSTEL {

using checkin::Flag;
using checkin::Printable;
using checkin::Text;
using checkin::WriteError;

namespace {

// PMS protocols whose check-out replies are of type 2002 with the state code.
bool RepliesWithState(int32_t protocol) { return protocol == 32 || protocol == 36 || protocol == 45; }

// Replies of this shape carry only the message type and the room; the failure, not-found and plain
// success paths of run use it whenever the request is not a purge request.
void SetRoomReply(CommandResponse& response, int32_t type, const std::string& room) {
    response.reply.SetMessageType(type);
    response.reply.SetString(TAG_ROOM, room);
}

// The failure reply of a check-out the database did not let through: a purge request's state 3,
// else the request's failure type.
void SetDatabaseError(CommandResponse& response, const PLUTIL::TagMessage& request, bool purgeRequest,
                      const std::string& room) {
    // A purge request keeps its own message type in the reply, with state code "3" for failure;
    // the success path below answers "2", and the unknown-room path echoes the request's own state
    // code.
    if (purgeRequest) {
        response.reply.SetMessageType(MSG_PURGE_MAILBOX);
        response.reply.SetString(TAG_STATE_CODE, "3");
        response.reply.SetString(TAG_ROOM, room);
    } else {
        SetRoomReply(response, ReplyType(request, REPLY_FAILURE), room);
    }
    // Every path through this helper reports the same result text, whichever read or write failed.
    response.resultText = "Database error";
}

}  // namespace

CommandCheckOut::~CommandCheckOut() = default;

// notStored_ is cleared first so each run starts with nothing recorded as unstored before
// readRequest fills the members that the rest of the run reads.
CommandResponse CommandCheckOut::run(PLUTIL::TagMessage& request, int32_t module, int32_t server) {
    notStored_.clear();
    readRequest(request, module, server);
    const bool purgeOnly = Flag(request, TAG_PURGE_ONLY);
    // Unlike Flag, which defaults to false, an absent archive tag counts as true.
    const bool archive = request.GetTag(TAG_ARCHIVE).AsBool(true);
    // purgeOnly chooses the work that is done, while purgeRequest, taken from the message type,
    // chooses the shape of the reply; the two are read independently.
    const bool purgeRequest = request.GetMessageType() == MSG_PURGE_MAILBOX;

    CommandResponse response;
    // The description is room-level at first; it is replaced below once the room turns out to be
    // guest-level.
    response.description = "Check out " + room;
    const std::string detail = "Hospitality Server ID:" + std::to_string(serverNumber);

    // The room's tenant names the server whose settings rule the check-out (DIDs, replies); the
    // defaults of another server could release DIDs the request keeps, so an unreadable tenant
    // fails the check-out.
    int32_t pmsId = 1;
    // Only a Failed outcome stops the check-out here; any other outcome goes on with pmsId as the
    // call leaves it, still 1 if the call does not set it.
    if (DBACCESS::ReadPmsIdOfMailbox(room, pmsId) == DBACCESS::ReadOutcome::Failed) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Tenant of room [%s] could not be read; not checked out.",
                  PL_FUNC, __LINE__, Printable(room).c_str());
        SetDatabaseError(response, request, purgeRequest, room);
        // The report records a failure, under the purge activity when only a purge was asked for
        // and under check-out otherwise.
        writeReport_(purgeOnly ? kActivityPurge : DBACCESS::MBACTIVITY_CHECKOUT, room, detail, *this, false, PL_FUNC,
                     __LINE__);
        return response;
    }
    DBACCESS::PLHostel configuration;
    if (!readHostel_(configuration, pmsId, moduleId, PL_FUNC, __LINE__)) {
        SetDatabaseError(response, request, purgeRequest, room);
        writeReport_(purgeOnly ? kActivityPurge : DBACCESS::MBACTIVITY_CHECKOUT, room, detail, *this, false, PL_FUNC,
                     __LINE__);
        return response;
    }

    // The configuration's auto-create setting is passed to the room as it is loaded.
    GuestRoom guestRoom(room, moduleId, serverNumber, configuration.pmsLink.overrides.enableautocreate.value);
    // loadFailed separates a read fault from a room that is truly absent; this early exit writes
    // no activity report, unlike the tenant and configuration failures above.
    if (!guestRoom.found && guestRoom.loadFailed) {
        // A database fault while the room was read: the room may well exist.
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Room [%s] could not be read; not checked out.", PL_FUNC,
                  __LINE__, Printable(room).c_str());
        SetDatabaseError(response, request, purgeRequest, room);
        return response;
    }
    // A missing room is not a database error: purge requests get the unknown-room flag "1", and
    // response.success is not set on this path.
    if (!guestRoom.found) {
        if (purgeRequest) {
            response.reply.SetMessageType(MSG_PURGE_MAILBOX);
            response.reply.SetString(TAG_STATE_CODE, Text(request, TAG_STATE_CODE));
            response.reply.SetString(TAG_ROOM, room);
            response.reply.SetString(TAG_UNKNOWN_ROOM, "1");
        } else {
            SetRoomReply(response, ReplyType(request, REPLY_NOT_FOUND), room);
        }
        response.resultText = "Invalid room number";
        return response;
    }

    const std::string tenant = guestRoom.tenantIdGet();
    DBACCESS::PLProfile profile = DBACCESS::ProfileOfTenant(tenant);
    // A purge-only run never uses the profile's PBX settings, so an unreadable profile stops only
    // a full check-out.
    if (profile.ReadFailed() && !purgeOnly) {
        // Whether the guests go to the PBX link one by one is not known: nothing is changed yet.
        LogDBError(PL_FUNC, __LINE__, "The PBX link profile of room " + Printable(room) + " could not be read");
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Room [%s] could not be read; not checked out.", PL_FUNC,
                  __LINE__, Printable(room).c_str());
        SetDatabaseError(response, request, purgeRequest, room);
        return response;
    }
    // An empty profile id is only logged, and the run goes on with whatever pbxid the profile
    // object holds.
    if (profile.GetId().empty())
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error reading profile [%s].", PL_FUNC, __LINE__,
                  Printable(tenant).c_str());
    const int32_t pbxType = profile.pbxid.value;
    // For example, pbxType 119 with guest PINs enabled gives true; pbxType 133 gives false here
    // and is handled separately in removeGuests_.
    const bool guestsOneByOne = pbxType == checkin::kPbxGuestPin && profile.pbxlink.overrides.gpinenabled.value;

    const bool guestLevel = guestRoom.guestPMS;
    if (guestLevel) response.description = "Check out guest " + guestId + " from room " + room;
    // New messages are archived only for an occupied room when archiving is wanted; with the
    // archive tag absent and the room unoccupied this is false.
    const bool archiveNew = guestRoom.mailbox.room.occupied.value && archive;

    // Without an answer the counts stay 0.
    int32_t waiting = 0, urgent = 0, third = 0;
    // The counts are taken before the purge, so the reply reports what the mailbox held before
    // check-out.
    guestRoom.messageCountsGet(waiting, urgent, third);

    // A purge-only run removes no guests, groups or DIDs and sends nothing to the PBX; a report
    // that fails to be written turns only a successful purge into a failure.
    if (purgeOnly) {
        response.success = purge(guestRoom, archiveNew);
        response.resultText = "OK";
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Room purge [%s] finished.", PL_FUNC, __LINE__,
                  Printable(room).c_str());
        if (writeReport_(kActivityPurge, room, detail, *this, response.success, PL_FUNC, __LINE__) != 0 &&
            response.success) {
            unstored_("Purge report", room, moduleId, PL_FUNC, __LINE__);
            response.success = false;
            SetDatabaseError(response, request, purgeRequest, room);
        }
        return response;
    }

    // Guests removed, the room is checked out only once every removal is stored.
    auto notStored = [&]() {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Check out [%s] failed; not stored: %s.", PL_FUNC, __LINE__,
                  Printable(room).c_str(), unstoredText_().c_str());
        SetDatabaseError(response, request, purgeRequest, room);
        response.success = false;
        writeReport_(DBACCESS::MBACTIVITY_CHECKOUT, room, detail, *this, false, PL_FUNC, __LINE__);
        return response;
    };
    // removeGuests_ is called only for guest-level rooms; a true result means guests remain, so
    // only the named guest leaves and the room itself stays checked in.
    const bool guestsLeft = guestLevel && removeGuests_(guestRoom, request, guestsOneByOne, pbxType, PL_FUNC);
    // This check also runs for rooms that are not guest-level, where nothing has been recorded in
    // this run yet.
    if (!allStored_()) return notStored();
    // A partial check-out replies with success without purging the room, releasing DIDs or raising
    // the check-out event.
    if (guestsLeft) {
        if (writeReport_(DBACCESS::MBACTIVITY_CHECKOUT, room, detail, *this, true, PL_FUNC, __LINE__) != 0) {
            unstored_("Check-out report", room, moduleId, PL_FUNC, __LINE__);
            SetDatabaseError(response, request, purgeRequest, room);
            return response;
        }
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Check out [%s] finished.", PL_FUNC, __LINE__,
                  Printable(room).c_str());
        SetRoomReply(response, ReplyType(request, REPLY_SUCCESS), room);
        response.resultText = "OK";
        response.success = true;
        return response;
    }

    // The room leaves every group; a removal the database fails is tried once more.
    if (!guestRoom.groupRemove(std::string(), std::string()) && !guestRoom.groupRemove(std::string(), std::string())) {
        unstored_("Removal from its groups", room, moduleId, PL_FUNC, __LINE__);
        return notStored();
    }
    // The sponsor is read before the purge, so the value the room held before it can be handed to
    // the drivers below.
    const std::string sponsor = guestRoom.sponsorGet();
    response.success = purge(guestRoom, archiveNew);
    if (!response.success) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Failed updating record for room %s; checkout failed.",
                  PL_FUNC, __LINE__, Printable(room).c_str());
        SetDatabaseError(response, request, purgeRequest, room);
        writeReport_(DBACCESS::MBACTIVITY_CHECKOUT, room, detail, *this, false, PL_FUNC, __LINE__);
        return response;
    }

    // released is the comma-joined list of freed DIDs; when it is not empty, it replaces the
    // request's DID tag so that the later handover and event carry the DIDs that were actually
    // freed.
    const std::string released =
        releaseDids_(request, configuration.pmsLink.overrides.enableoperadid.value, PL_FUNC);
    if (!allStored_()) return notStored();
    if (!released.empty()) {
        request.RemoveTag(TAG_DIDS);
        request.SetString(TAG_DIDS, released);
    }

    // When each guest was already handed to the PBX one by one in removeGuests_, no room-level
    // check-out is sent; in every other case, including PBX type 133, the room-level check-out
    // goes here.
    if (!(guestsOneByOne && guestLevel)) {
        // Every guest id goes, so the drivers read the former sponsor.
        request.RemoveTag(TAG_GUEST_ID);
        request.SetString(TAG_GUEST_ID, sponsor);
        pbxHandOver_(guestRoom, request, "Unable to send checkout for room " + Printable(room) + " to PBX link.",
                     PL_FUNC, __LINE__);
    }
    // Checked again after the handover, before the report is written and the check-out is
    // announced.
    if (!allStored_()) return notStored();
    // The report is part of what a check-out stores: written before the check-out is announced.
    if (writeReport_(DBACCESS::MBACTIVITY_CHECKOUT, room, detail, *this, true, PL_FUNC, __LINE__) != 0) {
        unstored_("Check-out report", room, moduleId, PL_FUNC, __LINE__);
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Check out [%s] failed; not stored: %s.", PL_FUNC, __LINE__,
                  Printable(room).c_str(), unstoredText_().c_str());
        SetDatabaseError(response, request, purgeRequest, room);
        response.success = false;
        return response;
    }
    response.success = true;
    response.resultText = "OK";

    if (purgeRequest) {
        response.reply.SetMessageType(MSG_PURGE_MAILBOX);
        response.reply.SetString(TAG_STATE_CODE, "2");
        response.reply.SetString(TAG_ROOM, room);
    } else {
        // For example, with waiting 0 and urgent 0 these protocols get state "2"; with one waiting
        // message they get "3".
        if (RepliesWithState(configuration.pmsLink.GetProtocol())) {
            response.reply.SetMessageType(MSG_CHECK_OUT);
            response.reply.SetString(TAG_STATE_CODE, waiting + urgent < 1 ? "2" : "3");
        } else {
            response.reply.SetMessageType(ReplyType(request, REPLY_SUCCESS));
        }
        response.reply.SetString(TAG_ROOM, room);
        // The total sent is waiting plus urgent; the third count read above is never included.
        if (ReplyType(request, REPLY_SUCCESS) == kReplyWithCounts) {
            response.reply.SetLong(TAG_MSG_WAITING, waiting);
            response.reply.SetLong(TAG_MSG_URGENT, urgent);
            response.reply.SetLong(TAG_MSG_TOTAL, waiting + urgent);
        }
    }

    // Only server 0 sends the notice, and it goes to the server number the room holds.
    if (serverNumber == 0) {
        PLUTIL::TagTextMessage notice = noticeMessage_(MSG_CHECK_OUT, room);
        notifyHostel_(notice, guestRoom.serverNumber, moduleId, PL_FUNC, __LINE__);
    }
    // The room's server number is set on the request before the event is raised with it.
    request.SetUnsigned(TAG_HOSTEL_SERVER, static_cast<uint32_t>(guestRoom.serverNumber));
    raiseEvent_(EVENT_CHECK_OUT, request, moduleId);
    TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Check out [%s] finished.", PL_FUNC, __LINE__,
              Printable(room).c_str());
    return response;
}

// The return value is true when guests remain in the room, and also whenever their state could not
// be settled, so that run stops before the room is purged.
bool CommandCheckOut::removeGuests_(GuestRoom& guestRoom, PLUTIL::TagMessage& request, bool guestsOneByOne,
                                    int32_t pbxType, const char* function) {
    const std::string collection = GuestCollectionName();
    // A list the database failed to give may still hold guests: they count as left, and their
    // removal as not stored.
    auto guestsLeft = [&]() {
        DBACCESS::GuestIdSet ids;
        if (DBACCESS::ReadGuestIds(room, collection, ids) != DBACCESS::ReadOutcome::Failed) return !ids.empty();
        LogDBError(function, __LINE__, "The guests of room " + Printable(room) + " could not be read");
        unstored_("Removal of its guests", room, moduleId, function, __LINE__);
        return true;
    };
    std::string error;
    if (!guestId.empty()) {
        DBACCESS::GuestDB guest(guestId);
        // When the named guest cannot be read, nothing is deleted and the room counts as still
        // holding guests.
        if (guest.ReadFailed()) {
            // Whether the guest is here is not known: nothing is removed.
            checkin::GuestUnreadable(moduleId, guest, function, __LINE__);
            unstored_("Removal of guest " + Printable(guestId), room, moduleId, function, __LINE__);
            return true;
        }
        // An empty guest id in the record means no guest was found; deletion is skipped, but the
        // sponsor check below still runs.
        if (!guest.guestid.GetValue().empty()) {
            const int rc = guest.Delete(error);
            if (rc != 0) {
                TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) CheckOut( guest %s from room %s); database error %d [%s].",
                          function, __LINE__, Printable(guestId).c_str(), Printable(room).c_str(), rc,
                          WriteError(error).c_str());
                unstored_("Removal of guest " + Printable(guestId), room, moduleId, function, __LINE__);
                return true;
            }
            // With PBX type 133, a guest is sent on its own only while others remain; the last
            // guest's departure goes out as the room-level check-out in run.
            if (guestsOneByOne || (pbxType == checkin::kPbxGuestLevel && guestsLeft()))
                pbxHandOver_(guestRoom, request,
                             "Unable to send checkout for guest " + Printable(guestId) + " to PBX link.", function,
                             __LINE__);
        }
        // When the leaving guest was the sponsor and others remain, the first entry the guest map
        // yields becomes the principal guest, and the PBX receives a name change for that guest.
        if (guestsLeft() && guestId == guestRoom.sponsorGet()) {
            DBACCESS::GuestMap remaining;
            if (DBACCESS::ReadGuests(room, collection, remaining) == DBACCESS::ReadOutcome::Failed) {
                // The next principal guest is not known: the room keeps the one who left.
                LogDBError(function, __LINE__, "The guests of room " + Printable(room) + " could not be read");
                unstored_("Principal guest", room, moduleId, function, __LINE__);
            } else if (!remaining.empty()) {
                const DBACCESS::GuestDB& next = remaining.begin()->second;
                guestRoom.guestCopy(next);
                PLUTIL::TagMessage nameChange(MSG_GUEST_UPDATE);
                nameChange.SetString(TAG_ROOM, room);
                nameChange.SetString(TAG_GUEST_ID, next.guestid.GetValue());
                nameChange.SetInt(TAG_NAME_CHANGED, 1);
                pbxHandOver_(guestRoom, nameChange,
                             "Unable to send name change for guest " + Printable(guestId) + " in room " + Printable(room) +
                                 " to PBX link.",
                             function, __LINE__);
            }
        }
        // A fresh read decides the result after any deletion and sponsor change.
        return guestsLeft();
    }

    TraceLogF(moduleId, PLUTIL::kTraceInfo,
              "%s(%d) CheckOut for room %s, no guest ID specified - assuming data swap or missed checkout; will remove "
              "all guests from room.",
              function, __LINE__, Printable(room).c_str());
    DBACCESS::GuestMap guests;
    if (DBACCESS::ReadGuests(room, collection, guests) == DBACCESS::ReadOutcome::Failed) {
        // Who is in the room is not known: nobody is removed, and the room is not checked out.
        LogDBError(function, __LINE__, "The guests of room " + Printable(room) + " could not be read");
        unstored_("Removal of its guests", room, moduleId, function, __LINE__);
        return true;
    }
    // A failed deletion is recorded but the loop goes on with the rest; any guest still present
    // makes the final guestsLeft return true.
    for (auto& [id, guest] : guests) {
        // The guestId member is overwritten on each pass and is left holding the last id in the
        // map.
        guestId = id;
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Removing guest # %s (%s, %s) from room %s", function, __LINE__,
                  Printable(id).c_str(), Printable(guest.name.last_display.GetValue()).c_str(),
                  Printable(guest.name.first_display.GetValue()).c_str(), Printable(room).c_str());
        const int rc = guest.Delete(error);
        if (rc != 0) {
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) CheckOut; error removing guest %s; error %d [%s].", function,
                      __LINE__, Printable(id).c_str(), rc, WriteError(error).c_str());
            unstored_("Removal of guest " + Printable(id), room, moduleId, function, __LINE__);
        }
        // The request's guest id tag is rewritten for each guest before its handover, so
        // afterwards the request carries the last guest's id.
        if (guestsOneByOne) {
            request.RemoveTag(TAG_GUEST_ID);
            request.SetString(TAG_GUEST_ID, id);
            pbxHandOver_(guestRoom, request, "Unable to send checkout for guest " + Printable(id) + " to PBX link.",
                         function, __LINE__);
        }
    }
    return guestsLeft();
}

// Only entries with status 0 are released. For example, with the list {A:0, B:1, C:0}, where A
// frees "A" and C fails, the result is "A". When the parsed list is empty, or the configuration
// does not bring DIDs, every DID of the room is released instead.
std::string CommandCheckOut::releaseDids_(const PLUTIL::TagMessage& request, bool requestBringsDids, const char* function) {
    if (requestBringsDids) {
        const DidStatusMap list = ParseDidList(Text(request, TAG_DIDS), Text(request, TAG_DID_LIST_3));
        if (!list.empty()) {
            std::string released;
            for (const auto& [did, status] : list) {
                if (status != 0) continue;
                const std::string freed =
                    releaseGuestDids_(room, did, "Release of DID " + Printable(did), moduleId, function, __LINE__);
                if (freed.empty()) {
                    TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Failed de-assigning DID [%s] from room [%s].",
                              function, __LINE__, Printable(did).c_str(), Printable(room).c_str());
                    continue;
                }
                TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) DID [%s] removed from room [%s].", function, __LINE__,
                          Printable(did).c_str(), Printable(room).c_str());
                if (!released.empty()) released += ",";
                released += freed;
            }
            // A non-empty list whose entries all have a nonzero status releases nothing and
            // returns an empty string.
            return released;
        }
    }
    // An empty DID asks for the release of all the room's DIDs, under the label "Release of its
    // DIDs".
    return releaseGuestDids_(room, std::string(), "Release of its DIDs", moduleId, function, __LINE__);
}

}  // namespace HOSTEL
}  // namespace PELMORA
