/*
 * Drives an Alcatel OXO switch. Each handler resolves the room through begin and returns false
 * when it is missing; otherwise it posts at most one task and returns true. Check-in carries the
 * server's check-in stay code as the group, and update sends only when something changed.
 */
#include "libhostel/pbxlink_alcateloxo.h"

#include <string>

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"

namespace PELMORA {
namespace HOSTEL {

bool PBXLinkAlcatelOXO::checkIn(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    DBACCESS::PBXLinkRequest task;
    const std::string code = stayCode(op.server, StayCode::CheckIn, PL_FUNC, __LINE__);
    // No stay code for the server leaves the group unset.
    if (!code.empty()) task.group = code;
    postRecorded(task, op.profileId, op.room, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkAlcatelOXO::checkOut(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    DBACCESS::PBXLinkRequest task;
    postOp(task, op, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkAlcatelOXO::update(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    const std::string value = cosChecked(tagText(request, TAG_COS), op.server, PL_FUNC, __LINE__);
    // DND only asks for the task; its value is not sent.
    if (!tagFlag(request, TAG_NAME_CHANGED) && value.empty() && tagNumber(request, TAG_DND) < 0) return true;
    // Example: no name change, an empty or rejected cos and DND -1 return true with nothing
    // posted; DND 0 alone posts an update with no group.
    DBACCESS::PBXLinkRequest task;
    if (!value.empty()) task.group = value;
    postOp(task, op, DBACCESS::PBXACTION_UPDATE, PL_FUNC, __LINE__);
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
