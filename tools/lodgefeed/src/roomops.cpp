// The three request senders: check-in, check-out and maid status of one room.
#include <Poco/String.h>

#include <chrono>
#include <string>
#include <thread>

#include "dbaccess/plmailbox.h"
#include "dbaccess/randomguest.h"
#include "foundation/helpers.h"
#include "foundation/tagtextmessage.h"
#include "libhostel/checkin.h"
#include "libhostel/checkout.h"
#include "libhostel/update.h"
#include "lodgefeed.h"
#include "runstate.h"

namespace LODGEFEED {

using namespace PELMORA::HOSTEL;

namespace {

// Sent as the source of every check-in and do-not-disturb request built in this file.
constexpr uint32_t kSourcePms = 5;

}  // namespace

// Returns false without sending anything when the room's lock is not taken or its mailbox does not
// read as a room mailbox. Otherwise it returns whether the check-in command succeeded; the
// do-not-disturb update that may follow does not change the result.
bool CheckInRoom(const std::string& room, const std::string& firstName, const std::string& lastName, bool vip,
                 bool dnd, bool withGuestId, bool withDeparture, int32_t textCount, const std::string& group,
                 bool withArrival, int32_t language) {
    // The user name comes from the data folder's names, whatever -dbpath says.
    GUEST_GENERATOR::RandomGuest users(PLUTIL::GetDataPath("\\DATABASE"));
    // Held until the function returns, so the lock covers both the check-in and the do-not-disturb
    // update.
    const RoomStep step(room);
    if (!step.taken()) return false;
    DBACCESS::PLMailbox mailbox;
    // A missing, undecodable or unreadable mailbox, or one of another type, is never checked in.
    if (ReadRoom(room, mailbox) != RoomRead::Read || !IsRoom(mailbox)) return false;

    PLUTIL::TagTextMessage request(0);
    request.SetString(TAG_ROOM, room);
    request.SetString(TAG_USER, users.GetLastName());
    request.SetString(TAG_FIRST_NAME, firstName);
    request.SetString(TAG_LAST_NAME, lastName);
    request.SetInt(TAG_VIP, vip ? 1 : 0);
    request.SetInt(TAG_TEXT_COUNT, textCount);
    request.SetULong(TAG_SOURCE, kSourcePms);
    request.SetInt(TAG_LANGUAGE, language);
    if (!group.empty()) request.SetString(TAG_GROUP, group);
    if (withGuestId) {
        // The guest id is the formatted local time, and the pause spaces apart the times read by
        // check-ins made in a row.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        request.SetString(TAG_GUEST_ID, PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), "%d%H%M%S%s"));
    }
    // Arrival is drawn before departure, and that order fixes the draws. Arrival is 1 to 5 days
    // ahead. With an arrival, departure is 5 to 10 days ahead (r mod 6 + 5), so it never falls
    // before the arrival. Without one, departure is 1 to 5 days ahead. For example, draws 7 then 9
    // give arrival in 3 days and departure in 8.
    if (withArrival) request.SetString(TAG_ARRIVAL, PLUTIL::LocalDateInDays(Draw() % 5 + 1));
    if (withDeparture) request.SetString(TAG_DEPARTURE, PLUTIL::LocalDateInDays(withArrival ? Draw() % 6 + 5 : Draw() % 5 + 1));

    CommandCheckIn checkIn;
    const CommandResponse response = RunCommand(checkIn, request, kCheckInModule, "Check-in of room " + Shown(room));
    // Do-not-disturb is sent only after a successful check-in, as a separate update command under
    // the same module.
    if (response.success && dnd) {
        PLUTIL::TagTextMessage dndRequest(MSG_ROOM_STATUS);
        dndRequest.SetString(TAG_ROOM, room);
        dndRequest.SetString(TAG_USER, users.GetLastName());
        dndRequest.SetInt(TAG_DND, 1);
        dndRequest.SetULong(TAG_SOURCE, kSourcePms);
        CommandUpdate update;
        RunCommand(update, dndRequest, kCheckInModule, "Do-not-disturb of room " + Shown(room));
    }
    return response.success;
}

void CheckOutRoom(const std::string& room) {
    const RoomStep step(room);
    if (!step.taken()) return;
    DBACCESS::PLMailbox mailbox;
    if (ReadRoom(room, mailbox) != RoomRead::Read || !IsRoom(mailbox)) return;
    PLUTIL::TagTextMessage request(0);
    request.SetString(TAG_ROOM, room);
    request.SetString(TAG_USER, "LodgeFeed");
    // The guest id comes from the mailbox's stored sponsor value, trimmed.
    request.SetString(TAG_GUEST_ID, Poco::trim(mailbox.sponsor.value));
    CommandCheckOut checkOut;
    RunCommand(checkOut, request, kStatusModule, "Check-out of room " + Shown(room));
}

// Unlike the other two senders, this one does not read the mailbox. Only the room lock decides
// whether the update is sent.
void SetMaidCode(const std::string& room, int32_t maidCode) {
    const RoomStep step(room);
    if (!step.taken()) return;
    PLUTIL::TagTextMessage request(MSG_ROOM_STATUS);
    request.SetString(TAG_ROOM, room);
    request.SetString(TAG_USER, "Roamwell");
    request.SetInt(TAG_MAID_STATUS, maidCode);
    CommandUpdate update;
    RunCommand(update, request, kStatusModule, "Maid status of room " + Shown(room));
}

}  // namespace LODGEFEED
