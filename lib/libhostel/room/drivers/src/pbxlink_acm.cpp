/*
 * Turns check-in, check-out, move and update requests into switch tasks and sends every
 * class-of-service change through restrictionSet, whose encoder restrictionText shifts the level
 * by the room's call blocking. Each operation first resolves its room through begin and returns
 * false only when that fails; the tasks and codes that follow are not checked for success.
 * Check-in and check-out codes and the request's class of service are all applied with source
 * kChangeFromPMS.
 */
#include "libhostel/pbxlink_acm.h"

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"
#include "libhostel/phonecos.h"
#include "platform/crt.h"

namespace PELMORA {
namespace HOSTEL {

namespace {

// Protocols of the PMS interfaces that speak the switch's own restriction values.
bool IsACMProtocol(int32_t protocol) { return protocol == 32 || protocol == 36 || protocol == 45; }

}  // namespace

std::string PBXLinkACM::restrictionText(const std::string& value, bool callBlocking, int32_t pmsProtocol,
                                        int32_t source) {
    // An ACM PMS's own value passes through only when the change also came from the PMS. Otherwise
    // it is re-encoded: "1" with call blocking becomes "6", "6" without it becomes "1", and "3"
    // stays "3".
    if (IsACMProtocol(pmsProtocol) && source == kChangeFromPMS) return value;
    int32_t level = PLATFORM::Atoi(value);
    if (callBlocking && level >= 0 && level <= 2)
        level += 5;
    else if (!callBlocking && level >= 5 && level <= 7)
        level -= 5;
    return std::to_string(level);
}

bool PBXLinkACM::checkIn(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    DBACCESS::PBXLinkRequest task;
    // Inside a move, check-in posts one update task and applies no check-in code.
    if (tagFlag(request, TAG_PART_OF_MOVE)) {
        postOp(task, op, DBACCESS::PBXACTION_UPDATE, PL_FUNC, __LINE__);
        return true;
    }
    postOp(task, op, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    const std::string code = stayCode(op.server, StayCode::CheckIn, PL_FUNC, __LINE__);
    if (!code.empty()) restrictionSet(op.room, op.profileId, code, kChangeFromPMS);
    return true;
}

bool PBXLinkACM::checkOut(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    // A check-out inside a move posts no task, but the check-out code below is still applied.
    if (!tagFlag(request, TAG_PART_OF_MOVE)) {
        DBACCESS::PBXLinkRequest task;
        postOp(task, op, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    }
    const std::string code = stayCode(op.server, StayCode::CheckOut, PL_FUNC, __LINE__);
    if (!code.empty()) restrictionSet(op.room, op.profileId, code, kChangeFromPMS);
    return true;
}

bool PBXLinkACM::move(const PLUTIL::TagMessage& request) {
    DBACCESS::PBXLinkRequest task;
    // Returns only whether both rooms were found, not the post's result.
    return movePost(request, task, DBACCESS::PBXACTION_MOVE, PL_FUNC, __LINE__).found;
}

bool PBXLinkACM::update(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    if (tagFlag(request, TAG_NAME_CHANGED) || tagFlag(request, TAG_LANGUAGE)) {
        DBACCESS::PBXLinkRequest task;
        postOp(task, op, DBACCESS::PBXACTION_UPDATE, PL_FUNC, __LINE__);
    }
    const std::string cos = tagText(request, TAG_COS);
    // A class of service in the request comes first. The DND branch runs only without one, and its
    // source is read from tag 4081, with a PMS change as the default.
    if (!cos.empty()) {
        restrictionSet(op.room, op.profileId, cos, kChangeFromPMS);
    } else if (tagNumber(request, TAG_DND) >= 0) {
        // A DND change sends the room's current class of service again; one that could not be
        // read is not sent.
        const PhoneCOS current(op.room);
        if (current.readFailed())
            storeFailureNote();
        else
            restrictionSet(op.room, op.profileId, current.cosGet(), tagNumber(request, TAG_SOURCE, kChangeFromPMS));
    }
    return true;
}

bool PBXLinkACM::restrictionSet(const std::string& room, const std::string& profileId, const std::string& value,
                                int32_t source) {
    return restrictionApply(
        room, profileId, value,
        [source](const std::string& v, const DBACCESS::PLMailbox& mailbox, const DBACCESS::PLHostel& hostel) {
            // The captured source is combined with the mailbox's call blocking and the PMS link
            // protocol that restrictionApply hands in.
            return restrictionText(v, mailbox.callblocking.value, hostel.pmsLink.GetProtocol(), source);
        },
        PL_FUNC, __LINE__);
}

}  // namespace HOSTEL
}  // namespace PELMORA
