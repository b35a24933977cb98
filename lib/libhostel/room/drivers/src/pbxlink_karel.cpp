#include "libhostel/pbxlink_karel.h"

#include <string>

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"

namespace PELMORA {
namespace HOSTEL {

// --- the shape -------------------------------------------------------------------------------

void PBXLinkKarelShape::guestIdSet(const PLUTIL::TagMessage& request, DBACCESS::PBXLinkRequest& task,
                                   Variant variant) {
    if (variant != Variant::Matrix) return;
    const std::string guestId = tagText(request, TAG_GUEST_ID);
    if (!guestId.empty()) task.data = guestId;
}

void PBXLinkKarelShape::codeRestrictionPost(DBACCESS::PBXLinkRequest& task, const Operation& op, bool checkOut,
                                            const char* function) const {
    const std::string code = serverCode(op.server, checkOut, function, __LINE__);
    if (!code.empty()) task.group = code;
    task.dnd.Set(true);
    postRecorded(task, op, DBACCESS::PBXACTION_RESTRICTION, function, __LINE__);
}

bool PBXLinkKarelShape::shapeCheckIn(const PLUTIL::TagMessage& request, Variant variant,
                                     const char* function) const {
    Operation op;
    if (!begin(request, op, function, __LINE__)) return false;
    DBACCESS::PBXLinkRequest task;
    guestIdSet(request, task, variant);
    if (tagFlag(request, TAG_PART_OF_MOVE)) {
        postOp(task, op, DBACCESS::PBXACTION_UPDATE, function, __LINE__);
        return true;
    }
    postOp(task, op, DBACCESS::PBXACTION_CHECKIN, function, __LINE__);
    codeRestrictionPost(task, op, false, function);
    return true;
}

bool PBXLinkKarelShape::shapeMove(const PLUTIL::TagMessage& request, Variant variant, const char* function) const {
    DBACCESS::PBXLinkRequest task;
    guestIdSet(request, task, variant);
    return movePost(request, task, function, __LINE__);
}

bool PBXLinkKarelShape::shapeUpdate(const PLUTIL::TagMessage& request, Variant variant,
                                    const char* function) const {
    Operation op;
    if (!begin(request, op, function, __LINE__)) return false;
    if (tagFlag(request, TAG_NAME_CHANGED) || tagFlag(request, TAG_LANGUAGE)) {
        DBACCESS::PBXLinkRequest task;
        guestIdSet(request, task, variant);
        postOp(task, op, DBACCESS::PBXACTION_UPDATE, function, __LINE__);
    }
    const std::string value = valueValidated(op.server, tagText(request, TAG_COS), function, __LINE__);
    const int32_t dnd = tagNumber(request, TAG_DND);
    const bool countCarried = variant == Variant::KarelBCS;
    const int32_t count = countCarried ? tagNumber(request, TAG_TEXT_COUNT) : -1;
    if (value.empty() && dnd < 0 && count < 0) return true;

    DBACCESS::PBXLinkRequest task;
    if (!value.empty()) task.group = value;
    if (dnd >= 0) task.dnd.Set(true);
    if (countCarried) task.mwi.Set(count);  // -1 when the request has no count
    postRecorded(task, op, DBACCESS::PBXACTION_RESTRICTION, function, __LINE__);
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
    postOp(task, op, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    codeRestrictionPost(task, op, true, PL_FUNC);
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
