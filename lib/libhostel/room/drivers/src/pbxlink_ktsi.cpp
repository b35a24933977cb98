/*
 * Drives a KTSI switch. Handlers resolve the room with begin, return false if it is missing, then
 * post the tasks for the event in order on one reused task. restrictionSet splits class-of-service
 * values: levels up to 5 go out as restriction levels, higher ones as call blocking.
 */
#include "libhostel/pbxlink_ktsi.h"

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"
#include "platform/crt.h"

namespace PELMORA {
namespace HOSTEL {

bool PBXLinkKTSI::checkIn(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    DBACCESS::PBXLinkRequest task;
    postOp(task, op, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    // Inside a move only the check-in goes out; outside one DND is reset to off and the check-in
    // stay code is applied.
    if (!tagFlag(request, TAG_PART_OF_MOVE)) {
        task.dnd.Set(false);  // the default: the task goes without "dnd", which is off
        postOp(task, op, DBACCESS::PBXACTION_DND, PL_FUNC, __LINE__);
        stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckIn, PL_FUNC, __LINE__);
    }
    return true;
}

bool PBXLinkKTSI::checkOut(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    DBACCESS::PBXLinkRequest task;
    postOp(task, op, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    // The name goes after the check-out on the same task, then the check-out stay code.
    postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckOut, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkKTSI::update(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    DBACCESS::PBXLinkRequest task;
    if (tagFlag(request, TAG_NAME_CHANGED)) postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    // A negative DND means no change; 0 or more sends DND on, whatever the value.
    if (tagNumber(request, TAG_DND) >= 0) {
        task.dnd.Set(true);  // the switch takes any DND change as on
        postOp(task, op, DBACCESS::PBXACTION_DND, PL_FUNC, __LINE__);
    }
    const std::string cos = tagText(request, TAG_COS);
    if (!cos.empty()) restrictionSet(op.room, op.profileId, cos);
    return true;
}

bool PBXLinkKTSI::restrictionSet(const std::string& room, const std::string& profileId, const std::string& value) {
    RestrictionContext context;
    // If restrictionPrepare fails, false is returned and nothing is posted.
    if (!restrictionPrepare(room, value, context, PL_FUNC, __LINE__, false)) return false;
    const int32_t level = PLATFORM::Atoi(value);
    // Above 5 the value only switches blocking and no restriction level is sent: 6 posts block
    // false, 7 or more posts block true. For example "8" blocks, while "3" goes on as restriction
    // level 3.
    if (level > 5) {
        DBACCESS::PBXLinkRequest task;
        task.block.Set(level != 6);
        post(task, profileId, room, DBACCESS::PBXACTION_BLOCK, PL_FUNC, __LINE__);
        return true;
    }
    // The same value is passed as both value and text, so no shift applies.
    restrictionPost(context, room, profileId, value, value, PL_FUNC, __LINE__);
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
