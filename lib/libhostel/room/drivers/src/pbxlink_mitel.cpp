#include "libhostel/pbxlink_mitel.h"

#include <string>

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"

namespace PELMORA {
namespace HOSTEL {

namespace {

constexpr int32_t kFirstTaskPriority = 50;
constexpr int32_t kLaterTaskPriority = 20;

}  // namespace

bool PBXLinkMitel::checkIn(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    DBACCESS::PBXLinkRequest task;
    task.priority.Set(kFirstTaskPriority);
    postOp(task, op, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    task.priority.Set(kLaterTaskPriority);
    if (tagFlag(request, TAG_NAME_CHANGED)) postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    if (!tagFlag(request, TAG_PART_OF_MOVE)) serverCodeApply(op, false, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkMitel::checkOut(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    DBACCESS::PBXLinkRequest task;
    task.priority.Set(kFirstTaskPriority);
    postOp(task, op, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    task.priority.Set(kLaterTaskPriority);
    postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    serverCodeApply(op, true, PL_FUNC, __LINE__);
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
