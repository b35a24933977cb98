/*
 * Drives this switch by handling check-in as an update and check-out as a tenant stay post. update
 * resolves the room, profile and server, then reads the hostel record and stops if the read
 * failed. On check-in the counted check-in code replaces the request's class of service. A value
 * that restrictionAccepted allows is recorded in the phone state and saved on the room's mailbox
 * before one task goes out at first priority.
 */
#include "libhostel/pbxlink_yeastar.h"

#include <algorithm>
#include <memory>

#include "dbaccess/pbxlinkrequest.h"
#include "dbaccess/plhostel.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "hostellog.h"
#include "libhostel/guestroom.h"

namespace PELMORA {
namespace HOSTEL {

// update picks the check-in action from the message type.
bool PBXLinkYeastar::checkIn(const PLUTIL::TagMessage& request) { return update(request); }

bool PBXLinkYeastar::checkOut(const PLUTIL::TagMessage& request) {
    return tenantStayPost(request, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
}

// A value found among the phone codes is accepted. Otherwise only a value that holds a non-digit
// passes, so "12" missing from the phone codes is refused while "A1" is accepted.
bool PBXLinkYeastar::restrictionAccepted(const DBACCESS::PLHostel& hostel, const std::string& value) {
    if (!hostel.phoneCodes.FindByPbxValue(value).pbxvalue.value.empty()) return true;
    return !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool PBXLinkYeastar::update(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    std::string cos = tagText(request, TAG_COS);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    const std::string profileId = profileFallback(tagText(request, TAG_PROFILE_ID), *guestRoom);
    const int32_t server = roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PLHostel hostel;
    hostelRead(hostel, server, PL_FUNC, __LINE__);
    // Without its configuration the room's code and phone codes are not known: nothing is
    // recorded or sent on defaults.
    if (hostel.ReadFailed()) return false;
    int32_t action = DBACCESS::PBXACTION_UPDATE;
    // On check-in a non-empty counted code replaces the request's value; an empty code leaves the
    // request's value in place.
    if (request.GetMessageType() == MSG_CHECK_IN) {
        action = DBACCESS::PBXACTION_CHECKIN;
        const std::string code = codeCounting(hostel, hostel.checkincode.GetValue());
        if (!code.empty()) cos = code;
    }

    if (!cos.empty()) {
        if (!restrictionAccepted(hostel, cos)) {
            std::string text = "Phone restriction value {} is not valid.";
            text.replace(text.find("{}"), 2, hostellog::Printable(cos));
            TraceLog(logIdGet(), PLUTIL::kTraceError, text, PL_FUNC, __LINE__);
            // An invalid value returns false before anything is recorded, stored or posted.
            return false;
        }
        phoneStateRecord(room, cos);
        guestRoom->mailbox.room.restrict = cos;
        // Marks the room so that save writes it.
        guestRoom->dirty = true;
        // The room's record of its restriction not written: the change is not all stored.
        if (!guestRoom->save()) storeFailureNote();
    }

    DBACCESS::PBXLinkRequest task;
    // The post result is not checked; update returns true once the value, if there is one, has
    // been handled.
    postFirst(task, profileId, room, action, PL_FUNC, __LINE__);
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
