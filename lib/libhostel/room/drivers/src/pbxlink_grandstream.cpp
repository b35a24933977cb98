/*
 * Drives a Grandstream switch through PBX link tasks. Each handler except move resolves the room
 * with begin and returns false only if it is missing. Stay codes go through stayCodeApply, and
 * class-of-service values through restrictionSet, which hands them to restrictionApply with this
 * switch's RestrictionEncoder.
 */
#include "libhostel/pbxlink_grandstream.h"

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"

namespace PELMORA {
namespace HOSTEL {

bool PBXLinkGrandstream::checkIn(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    postOp(task, op, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    // Inside a move the check-in task goes out, but the check-in stay code does not.
    if (!tagFlag(request, TAG_PART_OF_MOVE))
        stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckIn, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkGrandstream::checkOut(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    // The restriction goes first, then the check-out.
    stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckOut, PL_FUNC, __LINE__);
    DBACCESS::PBXLinkRequest task;
    postOp(task, op, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkGrandstream::move(const PLUTIL::TagMessage& request) {
    DBACCESS::PBXLinkRequest task;
    const MovePosted moved = movePost(request, task, DBACCESS::PBXACTION_MOVE, PL_FUNC, __LINE__);
    // movePostedNote reports the outcome; only found decides the return value.
    movePostedNote(moved, PL_FUNC, __LINE__);
    return moved.found;
}

bool PBXLinkGrandstream::update(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    // The name goes out on every update.
    DBACCESS::PBXLinkRequest task;
    postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    const std::string cos = tagText(request, TAG_COS);
    // An empty class of service leaves the restriction alone.
    if (!cos.empty()) restrictionSet(op.room, op.profileId, cos);
    return true;
}

bool PBXLinkGrandstream::restrictionSet(const std::string& room, const std::string& profileId,
                                        const std::string& value) {
    // The trailing true is passed through to restrictionApply, whose result is returned.
    return restrictionApply(room, profileId, value, RestrictionEncoder(), PL_FUNC, __LINE__, true);
}

}  // namespace HOSTEL
}  // namespace PELMORA
