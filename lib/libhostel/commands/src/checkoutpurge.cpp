// The check-out purge: the room back to vacant, then the message server's check-out requests.
#include <string>

#include "checkincommon.h"
#include "dbaccess/plhostel.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/checkout.h"
#include "libhostel/guestroom.h"
#include "libhostel/msgserver.h"

namespace PELMORA {
namespace HOSTEL {

using checkin::Printable;

namespace {

// Request 23 (log in to the mailbox) or 22 (archive its new-message queue) for the room.
int32_t RoomRequest(int32_t code, const std::string& room) {
    MessageServerPacket packet;
    packet.SetTextAt(MSGSERVER::kText1Offset, MSGSERVER::kTextSize, room);
    int32_t result = -1;
    if (SendRequestToMessageServer(packet, code, result) < 0) return -1;
    return result;
}

constexpr int32_t kRequestArchive = 22;
constexpr int32_t kRequestLogIn = 23;

}  // namespace

bool CommandCheckOut::purge(GuestRoom& guestRoom, bool archiveNew) {
    DBACCESS::PLHostel hostel;
    if (!readHostel_(hostel, guestRoom.serverNumber, moduleId, PL_FUNC, __LINE__)) return false;
    const bool alwaysOff = hostel.overrides.alwayssendmwioff.value;

    const bool archive = guestRoom.mailbox.room.occupied.value && archiveNew;
    const bool hadText = guestRoom.mailbox.room.textcount.value > 0;

    guestRoom.textCountSet(0);
    if (hostel.chkoutmaidstate.value >= 0) guestRoom.maidStatusSet(hostel.chkoutmaidstate.value);
    if (hostel.overrides.resetlanguage.value) guestRoom.languageSet(0);
    guestRoom.mailbox.lang_selected.Set(false);
    guestRoom.firstNameSet("Room " + room);
    guestRoom.lastNameSet(std::string());
    guestRoom.titleSet(std::string());
    guestRoom.directorySet(true);
    guestRoom.occupiedSet(false);
    guestRoom.sponsorSet(std::string());
    guestRoom.vipSet(false);
    if (!guestRoom.save()) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Failed updating record for room %s; purge failed.", PL_FUNC,
                  __LINE__, Printable(room).c_str());
        return false;
    }

    SendMessageServerRequest26(room, user, source);

    // Rule A: off when the room had text messages (or always); rule B: off only when always.
    bool lampOff = hadText || alwaysOff;
    if (archive) {
        int32_t waiting = 0, urgent = 0, third = 0;
        const bool counted = guestRoom.messageCountsGet(waiting, urgent, third) == 0;
        if (RoomRequest(kRequestLogIn, room) != 0) {
            TraceLogF(moduleId, PLUTIL::kTraceInfo,
                      "%s(%d) Purge(%s); Couldn't log in - unable to archive msgs from new queue", PL_FUNC, __LINE__,
                      Printable(room).c_str());
            SendMessageServerRequest51(room);
        } else {
            SendMessageServerRequest51(room);
            RoomRequest(kRequestArchive, room);
            if (waiting != 0 || urgent != 0) lampOff = alwaysOff;
        }
        // Without the counts nobody knows whether messages wait: the lamp stays as it is.
        if (!counted) lampOff = false;
    }
    if (lampOff) guestRoom.sendMWI(false);
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
