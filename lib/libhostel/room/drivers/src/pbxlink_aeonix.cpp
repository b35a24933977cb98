/*
 * Turns guest-stay requests into PBX link tasks for an Aeonix switch, using the shared driver
 * steps. begin resolves the room and its server into an Operation, and postOp queues a task for
 * that room and profile. checkOut and update return false only when begin cannot resolve the room,
 * and return true whatever the posts return.
 */
#include "libhostel/pbxlink_aeonix.h"

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"

namespace PELMORA {
namespace HOSTEL {

bool PBXLinkAeonix::checkIn(const PLUTIL::TagMessage& request) {
    DBACCESS::PBXLinkRequest task;
    return checkInRestricted(request, task, PL_FUNC, __LINE__);
}

bool PBXLinkAeonix::checkOut(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    // Check-out and then update go out on the same task, followed by the check-out stay
    // restriction.
    postOp(task, op, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    postOp(task, op, DBACCESS::PBXACTION_UPDATE, PL_FUNC, __LINE__);
    stayRestrictionPost(task, op, StayCode::CheckOut, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkAeonix::move(const PLUTIL::TagMessage& request) {
    DBACCESS::PBXLinkRequest task;
    return movePost(request, task, DBACCESS::PBXACTION_MOVE, PL_FUNC, __LINE__).found;
}

bool PBXLinkAeonix::update(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    // The update task goes only for a name or language change; class of service and DND are left
    // to cosDndPost, here without the text count (false).
    if (tagFlag(request, TAG_NAME_CHANGED) || tagFlag(request, TAG_LANGUAGE)) {
        DBACCESS::PBXLinkRequest state;
        postOp(state, op, DBACCESS::PBXACTION_UPDATE, PL_FUNC, __LINE__);
    }
    cosDndPost(request, op, false, PL_FUNC, __LINE__);
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
