// The room move: the whole occupancy of a room goes to another room, or is copied there.
#include <chrono>
#include <string>
#include <thread>

#include "checkincommon.h"
#include "dbaccess/plhostel.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/checkin.h"
#include "libhostel/guestroom.h"
#include "libhostel/move.h"
#include "libhostel/roomhelpers.h"

namespace PELMORA {
namespace HOSTEL {

using checkin::Printable;

namespace {

// Time the switch link gets to take an occupied destination's check-out.
constexpr std::chrono::milliseconds kCheckOutPause(1000);

}  // namespace

// Checks out an occupied destination first, hands the move to the switch link and checks the
// destination in with the source's stay. It then takes over messages, wake-ups and room data and,
// unless a copy is asked for or the groups were not handed over, checks the source out.
CommandResponse CommandMove::moveRoom(GuestRoom& from, GuestRoom& to, PLUTIL::TagMessage& request) {
    CommandResponse response;
    DBACCESS::PLHostel configuration;
    if (!readHostel_(configuration, from.serverNumber, moduleId, PL_FUNC, __LINE__)) {
        response.resultText = "Database error";
        response.reply.SetMessageType(ReplyType(request, REPLY_FAILURE));
        response.reply.SetString(TAG_ROOM, room);
        return response;
    }

    // An occupied destination is checked out and reread after a one-second pause; a failed reread
    // is recorded as unstored and stops the move below.
    if (to.mailbox.room.occupied.value) {
        TraceLogF(moduleId, PLUTIL::kTraceError,
                  "%s(%d) Destination %s is occupied; assuming a missed checkout so we will check it out now.", PL_FUNC,
                  __LINE__, Printable(destination).c_str());
        checkOut_(destination, false, false, PL_FUNC);
        std::this_thread::sleep_for(kCheckOutPause);
        to.load();
        if (to.loadFailed) unstored_("Room mailbox", destination, moduleId, PL_FUNC, __LINE__);
    }
    // When the destination is still occupied after its check-out, no hand-over is sent, but the
    // check-in still runs.
    if (allStored_() && !to.mailbox.room.occupied.value)
        pbxHandOver_(
            from, request,
            "Unable to send move message (from " + Printable(room) + " to " + Printable(destination) + ") to PBX link.",
            PL_FUNC, __LINE__);
    if (!allStored_()) return response;

    // The guest's data come from the source room itself.
    const DBACCESS::PLMailbox& stay = from.mailbox;
    PLUTIL::TagMessage checkIn(MSG_CHECK_IN);
    checkIn.SetString(TAG_USER, user);
    checkIn.SetInt(TAG_SOURCE, source);
    checkIn.SetString(TAG_ROOM, destination);
    // The guest ID is the source's sponsor and is left out when there is none.
    if (!from.sponsorGet().empty()) checkIn.SetString(TAG_GUEST_ID, from.sponsorGet());
    checkIn.SetString(TAG_FIRST_NAME, stay.name.first_display.GetValue());
    checkIn.SetString(TAG_LAST_NAME, stay.name.last_display.GetValue());
    checkIn.SetString(TAG_TITLE, stay.name.title.GetValue());
    checkIn.SetUInt(TAG_LANGUAGE, static_cast<uint32_t>(stay.language.value));
    checkIn.SetInt(TAG_VIP, stay.room.vip.value ? 1 : 0);
    checkIn.SetString(TAG_ARRIVAL, stay.room.arrivaldate.GetValue());
    checkIn.SetString(TAG_DEPARTURE, stay.room.departuredate.GetValue());
    if (from.hasCustomPassword()) checkIn.SetString(TAG_PASSCODE, from.passwordGet());
    checkIn.SetInt(TAG_PART_OF_MOVE, 1);
    checkIn.SetInt(TAG_SYNC, 0);

    CommandCheckIn nested;
    const CommandResponse arrived = nested.run(checkIn, moduleId, serverNumber);
    if (!arrived.success) {
        if (!arrived.resultText.empty())
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Move to room %s failed:  %s", PL_FUNC, __LINE__,
                      Printable(destination).c_str(), Printable(arrived.resultText).c_str());
        response.resultText = arrived.resultText;
        response.reply.SetMessageType(ReplyType(request, REPLY_FAILURE));
        response.reply.SetString(TAG_ROOM, room);
        response.reply.SetString(TAG_STATUS_TEXT, "OA_ERR");
        return response;
    }

    takeOverStay_(from, to, serverNumber, PL_FUNC);
    response.success = true;
    // A source whose groups were not handed over is not checked out: that would take it out of
    // the groups that still list it.
    const bool handedOver = groupsHandOver_(PL_FUNC);

    // "Copy room" stays as the result when a copy was asked for or the groups were not handed
    // over; run logs this text on success.
    response.resultText = "Copy room";
    if (handedOver && !request.GetTag(TAG_COPY_ROOM).AsBool(false)) {
        response.resultText = "Move room";
        // The check-out carries no guest ID and is marked as part of a move; if it fails, the
        // whole move fails through unstored_.
        if (!checkOut_(room, false, true, PL_FUNC)) unstored_("Check-out", room, moduleId, PL_FUNC, __LINE__);
    }
    return response;
}

}  // namespace HOSTEL
}  // namespace PELMORA
