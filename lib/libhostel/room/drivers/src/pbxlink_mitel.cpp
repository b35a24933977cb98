/*
 * Drives a Mitel switch. Each handler resolves the room with begin and returns false if it is
 * missing. Check-in and check-out open with postFirst, then may send the name and apply the stay
 * code; class-of-service values go through restrictionSet.
 */
#include "libhostel/pbxlink_mitel.h"

#include <string>

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"

namespace PELMORA {
namespace HOSTEL {

bool PBXLinkMitel::checkIn(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    DBACCESS::PBXLinkRequest task;
    postFirst(task, op.profileId, op.room, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    // At check-in the name goes only when it changed, and the stay code is skipped inside a move.
    if (tagFlag(request, TAG_NAME_CHANGED)) postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    if (!tagFlag(request, TAG_PART_OF_MOVE)) stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckIn, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkMitel::checkOut(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    DBACCESS::PBXLinkRequest task;
    postFirst(task, op.profileId, op.room, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    // Check-out always resends the name, then applies the check-out stay code.
    postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckOut, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkMitel::update(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    if (tagFlag(request, TAG_NAME_CHANGED)) {
        DBACCESS::PBXLinkRequest task;
        postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    }
    const std::string cos = tagText(request, TAG_COS);
    if (!cos.empty()) restrictionSet(op.room, op.profileId, cos);
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
