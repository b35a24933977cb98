/*
 * Turns check-in, check-out, move, update and query requests for this switch into PBX link tasks,
 * including one DID task for each number the request lists. checkIn, checkOut and update start
 * with begin, which fills an Operation with the room, profile and guest room or ends the request.
 * Each handler then passes a single task object through all of its posts. The last of these is
 * didsPost, which sends each DID to the room, to the tenant's operator extension, or chooses
 * between them by the request's assign tag.
 */
#include "libhostel/pbxlink_samsungscm.h"

#include <memory>
#include <set>

#include "dbaccess/pbxlinkrequest.h"
#include "dbaccess/pltenant.h"
#include "foundation/helpers.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "hostellog.h"
#include "libhostel/guestroom.h"

namespace PELMORA {
namespace HOSTEL {

using hostellog::Printable;

namespace {

// The only query type that query passes to queryPost as valid.
constexpr uint32_t kStatusQuery = 1;

// Surrounding whitespace is trimmed, so a stored tenant id " t1\n" is looked up as "t1".
std::string TenantOf(const GuestRoom& guestRoom) { return PLUTIL::Trim(guestRoom.tenantIdGet(), " \t\r\n\f\v"); }

}  // namespace

// Sends each DID to the place target names: the room, the operator extension, or, for
// ByAssignFlag, the operator when the assign tag is 0 or absent. When subjectDid is true the
// number is passed as the post's last argument; otherwise an empty string is passed.
void PBXLinkSamsungSCM::didsPost(DBACCESS::PBXLinkRequest& task, const PLUTIL::TagMessage& request,
                                 const GuestRoom& guestRoom, DIDTarget target, const char* what, bool subjectDid,
                                 const char* function, int line) const {
    const std::string dids = tagText(request, TAG_DIDS);
    // Without DIDs nothing is posted, and the operator extension is never read.
    if (dids.empty()) return;
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    // The operator's extension; one the database failed to give is not replaced by a default.
    auto operatorRead = [&](std::string& extension) {
        // Only ReadOutcome::Failed counts as a failure. Any other outcome returns true, with the
        // extension as the read left it.
        if (DBACCESS::ReadTenantOperatorExtension(TenantOf(guestRoom), extension) != DBACCESS::ReadOutcome::Failed)
            return true;
        LogDBError(function, line, "The operator extension for room " + Printable(guestRoom.room) + " could not be read");
        storeFailureNote();
        return false;
    };
    std::string operatorExtension;
    // For the Operator target the extension is read once, before the loop, and a failed read drops
    // every DID.
    if (target == DIDTarget::Operator && !operatorRead(operatorExtension)) return;
    for (const std::string& did : PLUTIL::SplitToSet(dids)) {
        if (did.empty()) continue;  // "1,,2": no task without a number
        task.did = did;
        std::string to = guestRoom.room;
        if (target == DIDTarget::Operator) {
            to = operatorExtension;
        } else if (target == DIDTarget::ByAssignFlag && tagNumber(request, TAG_DID_ASSIGN, 0) == 0) {
            if (!operatorRead(to)) continue;
        }
        // The profile comes from the request's tag, not from begin's Operation.
        post(task, profileId, to, DBACCESS::PBXACTION_DID, function, line, what, subjectDid ? did : std::string());
    }
}

bool PBXLinkSamsungSCM::checkIn(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    postFirst(task, op.profileId, op.room, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__, "checkin");
    dndOnPost(task, op.profileId, op.room, PL_FUNC, __LINE__, "DND status");
    // At check-in the DIDs go to the room itself, each one named as the subject of its task.
    didsPost(task, request, *op.guestRoom, DIDTarget::Room, "DID assignment", true, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkSamsungSCM::checkOut(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    postFirst(task, op.profileId, op.room, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__, "checkout");
    // Posted at the lower priority that postFirst leaves on the task.
    postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__, "name update");
    // Do-not-disturb goes on at check-out too.
    dndOnPost(task, op.profileId, op.room, PL_FUNC, __LINE__, "DND status");
    // At check-out the DIDs are sent to the operator extension instead of the room.
    didsPost(task, request, *op.guestRoom, DIDTarget::Operator, "DID re-assignment", false, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkSamsungSCM::move(const PLUTIL::TagMessage& request) {
    DBACCESS::PBXLinkRequest task;
    // The result says whether both rooms were found; a post that fails after that still returns
    // true.
    return movePost(request, task, DBACCESS::PBXACTION_MOVE, PL_FUNC, __LINE__).found;
}

bool PBXLinkSamsungSCM::update(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    const std::string cos = tagText(request, TAG_COS);
    // Any one of these changes, or a class of service, sends a single name task.
    if (tagFlag(request, TAG_NAME_CHANGED) || tagFlag(request, TAG_VIP) || tagFlag(request, TAG_MAID_STATUS) ||
        tagFlag(request, TAG_LANGUAGE) || !cos.empty()) {
        // A class of service travels in the group field of the name task.
        if (!cos.empty()) task.group = cos;
        postOp(task, op, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__, "name change");
    }
    // dndPost reads the request to decide whether a DND task goes out.
    dndPost(request, task, op, PL_FUNC, __LINE__, "DND change");
    didsPost(task, request, *op.guestRoom, DIDTarget::ByAssignFlag, "DID assignment", false, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkSamsungSCM::query(uint32_t queryType, const std::string& room) {
    // Only kStatusQuery is passed as a valid query type.
    return queryPost(room, queryType, queryType == kStatusQuery, DBACCESS::PBXACTION_SCM_QUERY, PL_FUNC,
                     __LINE__);
}

}  // namespace HOSTEL
}  // namespace PELMORA
