/*
 * Drives Karel BCS and Matrix switches through one shared shape, with Variant choosing the
 * differences. Check-in, move and update go through the shape methods, which take the caller's
 * function name for logs. Only Matrix puts the guest id into a task's data, and only Karel BCS
 * carries the text count in the restriction task. Check-out is written per switch: Karel BCS also
 * posts the check-out stay restriction, while Matrix posts nothing for a check-out that is part of
 * a move.
 */
#include "libhostel/pbxlink_karel.h"

#include <string>

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"

namespace PELMORA {
namespace HOSTEL {

// --- the shape -------------------------------------------------------------------------------

void PBXLinkKarelShape::guestIdSet(const PLUTIL::TagMessage& request, DBACCESS::PBXLinkRequest& task,
                                   Variant variant) {
    // Karel BCS tasks get no guest id; for Matrix an empty id leaves data unset.
    if (variant != Variant::Matrix) return;
    const std::string guestId = tagText(request, TAG_GUEST_ID);
    if (!guestId.empty()) task.data = guestId;
}

bool PBXLinkKarelShape::shapeCheckIn(const PLUTIL::TagMessage& request, Variant variant,
                                     const char* function) const {
    DBACCESS::PBXLinkRequest task;
    guestIdSet(request, task, variant);
    // checkInRestricted receives the task with the guest id already set, and its result is
    // returned.
    return checkInRestricted(request, task, function, __LINE__);
}

bool PBXLinkKarelShape::shapeMove(const PLUTIL::TagMessage& request, Variant variant, const char* function) const {
    DBACCESS::PBXLinkRequest task;
    guestIdSet(request, task, variant);
    return movePost(request, task, DBACCESS::PBXACTION_MOVE, function, __LINE__).found;
}

bool PBXLinkKarelShape::shapeUpdate(const PLUTIL::TagMessage& request, Variant variant,
                                    const char* function) const {
    Operation op;
    // Logs get the variant's calling function but this method's line.
    if (!begin(request, op, function, __LINE__)) return false;
    // The update task goes only for a name or language change; class of service and DND follow
    // separately.
    if (tagFlag(request, TAG_NAME_CHANGED) || tagFlag(request, TAG_LANGUAGE)) {
        DBACCESS::PBXLinkRequest task;
        guestIdSet(request, task, variant);
        postOp(task, op, DBACCESS::PBXACTION_UPDATE, function, __LINE__);
    }
    // Karel BCS carries the text count in the restriction task.
    cosDndPost(request, op, variant == Variant::KarelBCS, function, __LINE__);
    return true;
}

// --- Karel BCS -------------------------------------------------------------------------------

bool PBXLinkKarelBCS::checkIn(const PLUTIL::TagMessage& request) {
    return shapeCheckIn(request, Variant::KarelBCS, PL_FUNC);
}

bool PBXLinkKarelBCS::checkOut(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    DBACCESS::PBXLinkRequest task;
    // The check-out and then the check-out stay restriction use the same task; Karel BCS sets no
    // guest id on it.
    postOp(task, op, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    stayRestrictionPost(task, op, StayCode::CheckOut, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkKarelBCS::move(const PLUTIL::TagMessage& request) {
    return shapeMove(request, Variant::KarelBCS, PL_FUNC);
}

bool PBXLinkKarelBCS::update(const PLUTIL::TagMessage& request) {
    return shapeUpdate(request, Variant::KarelBCS, PL_FUNC);
}

// --- Matrix ----------------------------------------------------------------------------------

bool PBXLinkMatrix::checkIn(const PLUTIL::TagMessage& request) {
    return shapeCheckIn(request, Variant::Matrix, PL_FUNC);
}

bool PBXLinkMatrix::checkOut(const PLUTIL::TagMessage& request) {
    // This returns before begin, so a check-out inside a move succeeds even when the room cannot
    // be found.
    if (tagFlag(request, TAG_PART_OF_MOVE)) return true;  // the move itself tells the switch
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    DBACCESS::PBXLinkRequest task;
    guestIdSet(request, task, Variant::Matrix);
    postOp(task, op, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkMatrix::move(const PLUTIL::TagMessage& request) { return shapeMove(request, Variant::Matrix, PL_FUNC); }

bool PBXLinkMatrix::update(const PLUTIL::TagMessage& request) {
    return shapeUpdate(request, Variant::Matrix, PL_FUNC);
}

}  // namespace HOSTEL
}  // namespace PELMORA
