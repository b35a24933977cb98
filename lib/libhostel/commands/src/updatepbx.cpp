// Updates the switch reported: stored in the room and the phone state file, told to the room's
// hospitality server, never handed back to the drivers.
#include "dbaccess/plhostel.h"
#include "foundation/tracelog.h"
#include "libhostel/guestroom.h"
#include "libhostel/phonecos.h"
#include "libhostel/update.h"
#include "hostellog.h"

namespace PELMORA {
namespace HOSTEL {

using hostellog::Printable;

namespace {

// Switches whose class of service carries do-not-disturb.
bool CosCarriesDnd(int32_t pbxType, int32_t messageType) {
    // Types 100 and 112 always qualify; type 121 qualifies only for a phone-status message.
    return pbxType == 100 || pbxType == 112 || (pbxType == 121 && messageType == MSG_PHONE_STATUS);
}

}  // namespace

CommandResponse CommandUpdate::UpdateFromPBX(PLUTIL::TagMessage& request) {
    CommandResponse response;
    response.description = "Update " + room;
    // Server 0 and no auto-create mean a switch update never creates a room.
    GuestRoom guestRoom(room, moduleId, 0, false);
    if (!guestRoom.found) {
        notFound_(request, response, guestRoom);
        return response;
    }
    const int32_t pbxType = request.GetTag(TAG_PBX_TYPE).AsUInt(0);
    DBACCESS::PLHostel hostel;
    // The configuration of the room's own server, whose PMS protocol decides the reply's extra
    // fields in `finish_`.
    if (!readHostel_(hostel, guestRoom.serverNumber, moduleId, PL_FUNC, __LINE__)) {
        // Nothing is changed on the defaults.
        response.reply.SetMessageType(ReplyType(request, REPLY_FAILURE));
        response.reply.SetString(TAG_ROOM, room);
        response.resultText = "Database error";
        return response;
    }

    Outcome outcome;
    outcome.protocol = hostel.pmsLink.GetProtocol();
    outcome.reportSource = SOURCE_PBXCONSOLE;  // the switch's report method
    // Always true, so `finish_` sends the maid and phone notices whenever those values were given.
    outcome.notify = true;
    outcome.dnd = request.GetTag(TAG_DND).AsUInt(-1);
    outcome.restriction = request.GetTag(TAG_COS).AsString(std::string());
    // An absent tag's -1 casts to 0xFFFFFFFF, so the check below accepts only codes 0 to 9.
    const uint32_t maid = static_cast<uint32_t>(request.GetTag(TAG_MAID_STATUS).AsUInt(-1));

    if (maid <= 9) {
        guestRoom.maidStatusSet(static_cast<int32_t>(maid));
        outcome.text += " Maid Code [" + std::to_string(maid) + "]";
        outcome.maidApplied = true;
    }
    if (!outcome.restriction.empty() && CosCarriesDnd(pbxType, request.GetMessageType()))
        outcome.dnd = DndFromCos(outcome.restriction, outcome.dnd);
    if (outcome.dnd >= 0) {
        guestRoom.dndSet(outcome.dnd > 0);
        outcome.text += outcome.dnd > 0 ? " DND On" : " DND Off";
    }
    // The save result only seeds success; `finish_` turns it into the final answer.
    response.success = guestRoom.save();

    if (!outcome.restriction.empty()) {
        PhoneCollection phones;
        phones.load();
        // A failure to record the phone state is only traced and is not counted as unstored, so it
        // does not fail the update.
        if (!phones.stateSet(room, outcome.restriction))
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Phone state of room %s not recorded.", PL_FUNC, __LINE__,
                      Printable(room).c_str());
    }
    finish_(request, response, guestRoom, outcome, PL_FUNC);
    return response;
}

}  // namespace HOSTEL
}  // namespace PELMORA
