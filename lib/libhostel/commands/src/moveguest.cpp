// The guest move: one guest of a room whose hospitality server keeps guests one by one goes to
// another room; the source room is tidied afterwards.
#include <string>

#include "checkincommon.h"
#include "dbaccess/guestdb.h"
#include "dbaccess/guestdid.h"
#include "dbaccess/plhostel.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/checkin.h"
#include "libhostel/guestroom.h"
#include "libhostel/move.h"
#include "libhostel/roomhelpers.h"
#include "libhostel/update.h"

namespace PELMORA {
namespace HOSTEL {

using checkin::Printable;
using checkin::Text;
using checkin::WriteError;

namespace {

// Sets only the failure type and the room on the reply; each caller sets resultText itself.
void FailReply(CommandResponse& response, const PLUTIL::TagMessage& request, const std::string& room) {
    response.reply.SetMessageType(ReplyType(request, REPLY_FAILURE));
    response.reply.SetString(TAG_ROOM, room);
}

// Builds a comma-separated list: appending "b" to "a" gives "a,b", and appending it to an empty
// list gives just "b".
void Append(std::string& list, const std::string& item) {
    if (!list.empty()) list += ",";
    list += item;
}

}  // namespace

// Moves one guest: DIDs first when enabled, then the guest record is checked and a check-in for
// the destination is built from the record and the request. One of two paths runs, depending on
// whether the destination is occupied, and tidySource_ follows either successful path. A response
// returned without success after a recorded unstored step is turned into a failure by run.
CommandResponse CommandMove::moveGuest(GuestRoom& from, GuestRoom& to, PLUTIL::TagMessage& request) {
    CommandResponse response;
    response.resultText = "Move guest";

    DBACCESS::PLHostel configuration;
    // Read for the source room's server; beyond the two override flags below, only a failed read
    // matters here.
    if (!readHostel_(configuration, from.serverNumber, moduleId, PL_FUNC, __LINE__)) {
        response.resultText = "Database error";
        FailReply(response, request, room);
        return response;
    }
    if (configuration.pmsLink.overrides.enableoperadid.value) didsMove_(from, to, request, PL_FUNC);
    // A DID step that was not stored stops the move before the guest record is touched.
    if (!allStored_()) return response;

    // With unique guest IDs, everything from the first underscore on is dropped, so "A17_2"
    // becomes "A17"; an ID without an underscore is kept whole.
    if (configuration.pmsLink.overrides.uniqueguestids.value) {
        const std::size_t cut = guestId.find('_');
        if (cut != std::string::npos) guestId.erase(cut);
    }

    DBACCESS::GuestDB guest(guestId);
    // A failed read is a database error; a read that succeeds with an empty guest ID means there
    // is no such guest.
    if (guest.ReadFailed()) {
        checkin::GuestUnreadable(moduleId, guest, PL_FUNC, __LINE__);
        response.resultText = "Database error";
        FailReply(response, request, room);
        return response;
    }
    if (guest.guestid.GetValue().empty()) {
        response.resultText = "Invalid guest ID";
        FailReply(response, request, room);
        return response;
    }

    std::string first = guest.name.first_display.GetValue();
    std::string last = guest.name.last_display.GetValue();
    std::string title = guest.name.title.GetValue();
    // Names from the request replace the stored ones when either name is given, and then all three
    // come from the request, so a title the request lacks becomes empty.
    if (!Text(request, TAG_LAST_NAME).empty() || !Text(request, TAG_FIRST_NAME).empty()) {
        last = Text(request, TAG_LAST_NAME);
        first = Text(request, TAG_FIRST_NAME);
        title = Text(request, TAG_TITLE);
    }

    PLUTIL::TagMessage checkIn(MSG_CHECK_IN);
    checkIn.SetString(TAG_USER, user);
    checkIn.SetInt(TAG_SOURCE, source);
    checkIn.SetString(TAG_ROOM, destination);
    checkIn.SetString(TAG_GUEST_ID, guestId);
    checkIn.SetInt(TAG_PART_OF_MOVE, 1);
    checkIn.SetInt(TAG_SYNC, 0);
    // TAG_SHARE comes from the request's TAG_MOVE_SHARE and is 0 when that tag is absent.
    checkIn.SetByte(TAG_SHARE, request.GetTag(TAG_MOVE_SHARE).AsBool(false) ? 1 : 0);
    checkIn.SetString(TAG_FIRST_NAME, first);
    checkIn.SetString(TAG_LAST_NAME, last);
    checkIn.SetString(TAG_TITLE, title);
    checkIn.SetInt(TAG_LANGUAGE, guest.language.value);
    checkIn.SetInt(TAG_VIP, guest.vip.value ? 1 : 0);
    checkIn.SetString(TAG_ARRIVAL, guest.arrivaldate.GetValue());
    checkIn.SetString(TAG_DEPARTURE, guest.departuredate.GetValue());
    if (from.hasCustomPassword()) checkIn.SetString(TAG_PASSCODE, from.passwordGet());

    // Taken before any check-in changes the rooms: tidySource_ needs the source's earlier
    // occupancy and the moved guest's group.
    const bool sourceOccupied = from.mailbox.room.occupied.value;
    const std::string movedGroup = guest.group.GetValue();

    // An unoccupied destination gets a hand-over to the switch link and takes the source's whole
    // stay; an occupied one only gains the guest through a check-in.
    if (!to.mailbox.room.occupied.value) {
        pbxHandOver_(
            from, request,
            "Unable to send move message (from " + Printable(room) + " to " + Printable(destination) + ") to PBX link.",
            PL_FUNC, __LINE__);
        // A move task the database did not store: nothing is changed yet, so the move stops here.
        if (!allStored_()) return response;

        // The record goes so that the check-in sees the guest arrive; it comes back when that fails.
        const DBACCESS::GuestDB kept = guest;
        std::string error;
        int deleted = 0;
        // The delete is tried twice; the copy in kept stays in memory so the record can be
        // restored.
        for (int attempt = 0; attempt < 2; ++attempt) {
            deleted = guest.Delete(error);
            if (deleted == 0) break;
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error removing guest %s from room %s; DB error = %d [%s]",
                      PL_FUNC, __LINE__, Printable(guestId).c_str(), Printable(room).c_str(), deleted,
                      WriteError(error).c_str());
        }
        // Still recorded in the source, the guest would make the check-in a move of the whole room
        // (and the source checked out with the guests staying there): the move stops here.
        if (deleted != 0) {
            unstored_("Removal of guest " + Printable(guestId), room, moduleId, PL_FUNC, __LINE__);
            return response;
        }

        CommandCheckIn nested;
        const CommandResponse arrived = nested.run(checkIn, moduleId, serverNumber);
        if (!arrived.success) {
            if (!arrived.resultText.empty())
                TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Move to room %s failed:  %s", PL_FUNC, __LINE__,
                          Printable(destination).c_str(), Printable(arrived.resultText).c_str());
            // The restore is written once; its failure is logged but not recorded as unstored, and
            // the move fails with the check-in's result text either way.
            DBACCESS::GuestDB back = kept;
            const int rc = back.Write(error);
            if (rc != 0)
                TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Unable to restore guest %s in room %s; err = %d [%s]",
                          PL_FUNC, __LINE__, Printable(guestId).c_str(), Printable(room).c_str(), rc,
                          WriteError(error).c_str());
            else
                TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Guest %s restored in room %s.", PL_FUNC, __LINE__,
                          Printable(guestId).c_str(), Printable(room).c_str());
            response.resultText = arrived.resultText;
            FailReply(response, request, room);
            response.reply.SetString(TAG_STATUS_TEXT, "OA_ERR");
            return response;
        }

        // Wake-up calls are moved on server 0 when the source keeps guests one by one, otherwise
        // on this command's server.
        takeOverStay_(from, to, from.guestPMS ? 0 : serverNumber, PL_FUNC);
        response.success = true;
    } else {
        CommandCheckIn nested;
        // This check-in runs with server 0, unlike the one on the unoccupied path.
        const CommandResponse arrived = nested.run(checkIn, moduleId, 0);
        if (!arrived.success) {
            if (!arrived.resultText.empty())
                TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Move guest %s to room %s failed:  %s", PL_FUNC,
                          __LINE__, Printable(guestId).c_str(), Printable(destination).c_str(),
                          Printable(arrived.resultText).c_str());
            response.resultText = arrived.resultText;
            FailReply(response, request, room);
            return response;
        }
        // The check-in may have rewritten the room (a missed check-out): build on what it stored.
        to = GuestRoom(destination, moduleId, serverNumber, false);
        if (to.found) {
            // Do-not-disturb is not copied into a room that already has guests.
            copySource_(from, to, false);
            messagesMove_();
            if (!to.save()) {
                TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Unable to save room %s", PL_FUNC, __LINE__,
                          Printable(destination).c_str());
                unstored_("Room mailbox", destination, moduleId, PL_FUNC, __LINE__);
            }
        } else {
            // A room that was not read again is not written over.
            messagesMove_();
            unstored_("Room mailbox", destination, moduleId, PL_FUNC, __LINE__);
        }
        response.success = true;
    }

    // Runs after either path; it can still record unstored steps, which run then turns into a
    // failure.
    tidySource_(from, sourceOccupied, movedGroup, PL_FUNC);
    return response;
}

// Releases the request's previous DIDs from the source and assigns the new ones to the
// destination, telling the switch link once per room with a comma-separated list, direction 0 for
// taken and 1 for given.
void CommandMove::didsMove_(GuestRoom& from, GuestRoom& to, const PLUTIL::TagMessage& request,
                            const char* function) {
    const DidStatusMap previous = ParseDidList(Text(request, TAG_PREVIOUS_DIDS), Text(request, TAG_PREVIOUS_DID_STATUS));
    const DidStatusMap next = ParseDidList(Text(request, TAG_DIDS), Text(request, TAG_DID_LIST_3));

    std::string list;
    for (const auto& [did, status] : previous) {
        // Only previous DIDs with status 0 or 3 are released; the others stay with the source.
        if (status != 0 && status != 3) continue;
        const std::string freed =
            releaseGuestDids_(room, did, "Release of DID " + Printable(did), moduleId, function, __LINE__);
        // An empty result from releaseGuestDids_ means the DID was not released; it is left out of
        // the notice.
        if (freed.empty()) {
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Failed de-assigning DID [%s] from room [%s].", function,
                      __LINE__, Printable(did).c_str(), Printable(room).c_str());
            continue;
        }
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) DID [%s] removed from room [%s].", function, __LINE__,
                  Printable(did).c_str(), Printable(room).c_str());
        Append(list, freed);
    }
    if (!list.empty()) {
        PLUTIL::TagMessage taken(MSG_ROOM_STATUS);
        taken.SetString(TAG_ROOM, room);
        taken.SetString(TAG_DIDS, list);
        taken.SetInt(TAG_DID_DIRECTION, 0);
        pbxHandOver_(from, taken, "Unable to DID  re-assignment (from " + Printable(room) + ") to PBX link.", function,
                     __LINE__);
        // Cleared so that the same string can collect the assigned DIDs.
        list.clear();
    }

    for (const auto& [did, status] : next) {
        // Only new DIDs with a nonzero status are assigned.
        if (status == 0) continue;
        int32_t rc = DBACCESS::SetGuestDID(destination, did);
        // Retried once, and only when the first failure is a database failure; other error codes
        // are logged and the DID is skipped without marking anything unstored.
        if (checkin::IsDatabaseFailure(rc)) rc = DBACCESS::SetGuestDID(destination, did);
        if (rc != 0) {
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Failed assigning DID [%s] to room [%s]; error code %d.",
                      function, __LINE__, Printable(did).c_str(), Printable(destination).c_str(), rc);
            if (checkin::IsDatabaseFailure(rc)) unstored_("DID " + Printable(did), destination, moduleId, function, __LINE__);
            continue;
        }
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) DID [%s] assigned/moved to room [%s].", function, __LINE__,
                  Printable(did).c_str(), Printable(destination).c_str());
        Append(list, did);
    }
    if (!list.empty()) {
        PLUTIL::TagMessage given(MSG_ROOM_STATUS);
        given.SetString(TAG_ROOM, destination);
        given.SetString(TAG_DIDS, list);
        given.SetInt(TAG_DID_DIRECTION, 1);
        pbxHandOver_(to, given, "Unable to send DID assignment (to " + Printable(destination) + ") to PBX link.",
                     function, __LINE__);
    }
}

// Hands the source's groups over, then checks the source out when no guests are left in it, or
// otherwise keeps its sponsor and groups in line with the guests who stay.
void CommandMove::tidySource_(GuestRoom& from, bool wasOccupied, const std::string& movedGroup,
                              const char* function) {
    // A source whose groups were not handed over is not checked out: that would take it out of
    // the groups that still list it.
    if (!groupsHandOver_(function)) return;
    DBACCESS::GuestMap guests;
    // A list the database failed to give is asked once more; a room is checked out only when it
    // is known to have no guests left.
    if (DBACCESS::ReadGuests(room, GuestCollectionName(), guests) == DBACCESS::ReadOutcome::Failed &&
        DBACCESS::ReadGuests(room, GuestCollectionName(), guests) == DBACCESS::ReadOutcome::Failed) {
        unstored_("Check-out", room, moduleId, function, __LINE__);
        return;
    }
    // With no guests left, the source is checked out only if it was occupied before the move.
    if (guests.empty()) {
        if (wasOccupied && !checkOut_(room, true, true, function))
            unstored_("Check-out", room, moduleId, function, __LINE__);
        return;
    }
    // When the moved guest was the sponsor, the first remaining guest in the map's order is copied
    // into the source room.
    if (guestId == from.sponsorGet()) from.guestCopy(guests.begin()->second);
    // The moved guest's group is removed from the source only when no remaining guest belongs to
    // it.
    for (const auto& entry : guests)
        if (entry.second.group.GetValue() == movedGroup) return;
    from.groupRemove(movedGroup, std::string());
}

}  // namespace HOSTEL
}  // namespace PELMORA
