/*
 * Drives a Panasonic KXNS switch. Check-in and check-out open with postFirst, apply the stay code
 * with a kCodePauseMs pause and end with dndOnPost. update needs only that the room exists, and
 * posts name, class of service, DND and message waiting as the request asks.
 */
#include "libhostel/pbxlink_panasonickxns.h"

#include <memory>

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"
#include "libhostel/guestroom.h"

namespace PELMORA {
namespace HOSTEL {

bool PBXLinkPanasonicKXNS::checkIn(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    postFirst(task, op.profileId, op.room, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    // Also inside a move.
    stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckIn, PL_FUNC, __LINE__, kCodePauseMs);
    dndOnPost(task, op.profileId, op.room, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkPanasonicKXNS::checkOut(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    postFirst(task, op.profileId, op.room, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    // Check-out always resends the name after the check-out task.
    postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckOut, PL_FUNC, __LINE__, kCodePauseMs);
    dndOnPost(task, op.profileId, op.room, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkPanasonicKXNS::update(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const std::string cos = tagText(request, TAG_COS);
    const bool nameChanged = tagFlag(request, TAG_NAME_CHANGED);
    const int32_t dnd = tagNumber(request, TAG_DND);
    const int32_t textCount = tagNumber(request, TAG_TEXT_COUNT);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    // A room that cannot be found ends update with false before anything is posted.
    roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PBXLinkRequest task;
    if (nameChanged) post(task, profileId, room, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    if (!cos.empty()) restrictionSet(room, profileId, cos);
    // DND without a state of its own.
    if (dnd >= 0) post(task, profileId, room, DBACCESS::PBXACTION_DND, PL_FUNC, __LINE__);
    // A negative text count sends no message waiting; 0 or more sets mwi to the count, e.g. 2
    // posts mwi 2. mwi is set only after the DND post, so that task does not carry it.
    if (textCount >= 0) {
        task.mwi.Set(textCount);
        post(task, profileId, room, DBACCESS::PBXACTION_MWI, PL_FUNC, __LINE__);
    }
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
