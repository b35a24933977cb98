/*
 * Drives a Nortel switch. Handlers resolve the room with begin and return false if it is missing.
 * nameVipPost, shared by check-in and update, sends the name for a name or language change and the
 * VIP state when flagged. Check-out is left to checkOutOrdered.
 */
#include "libhostel/pbxlink_nortel.h"

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"

namespace PELMORA {
namespace HOSTEL {

void PBXLinkNortel::nameVipPost(const PLUTIL::TagMessage& request, DBACCESS::PBXLinkRequest& task,
                                const Operation& op, const char* function, int line) const {
    if (tagFlag(request, TAG_NAME_CHANGED) || tagFlag(request, TAG_LANGUAGE))
        postOp(task, op, DBACCESS::PBXACTION_NAME, function, line);
    if (tagFlag(request, TAG_VIP)) postOp(task, op, DBACCESS::PBXACTION_VIP, function, line);
}

bool PBXLinkNortel::checkIn(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    postFirst(task, op.profileId, op.room, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    nameVipPost(request, task, op, PL_FUNC, __LINE__);
    // Inside a move the check-in stops after name and VIP: no DND task and no check-in stay code.
    if (tagFlag(request, TAG_PART_OF_MOVE)) return true;
    postOp(task, op, DBACCESS::PBXACTION_DND, PL_FUNC, __LINE__);
    stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckIn, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkNortel::checkOut(const PLUTIL::TagMessage& request) {
    // false is passed through to checkOutOrdered, and its result is returned.
    return checkOutOrdered(request, false, PL_FUNC, __LINE__);
}

bool PBXLinkNortel::update(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    nameVipPost(request, task, op, PL_FUNC, __LINE__);
    // DND goes after name and VIP and before the class of service.
    dndPost(request, task, op, PL_FUNC, __LINE__);
    const std::string cos = tagText(request, TAG_COS);
    if (!cos.empty()) restrictionSet(op.room, op.profileId, cos);
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
