/*
 * Drives switches of this family. Each handler builds a qualified function name from className for
 * its log context, then posts tasks through the shared steps. checkIn uses begin to resolve the
 * room. For the check-in half of a move it posts only a name task; otherwise it runs the full
 * check-in sequence, ending with the check-in stay code. checkOut hands over to checkOutOrdered
 * with DND off, and update posts one task for each flagged change.
 */
#include "libhostel/pbxlink_toshiba.h"

#include "dbaccess/pbxlinkrequest.h"

namespace PELMORA {
namespace HOSTEL {

// For "move" this gives "PELMORA::HOSTEL::", then className(), then "::move", used where other
// drivers pass PL_FUNC.
std::string PBXLinkToshibaFamily::qualified(const char* operation) const {
    return std::string("PELMORA::HOSTEL::") + className() + "::" + operation;
}

bool PBXLinkToshibaFamily::checkIn(const PLUTIL::TagMessage& request) {
    // Kept in a local so the c_str pointer stays valid for every call below.
    const std::string function = qualified("checkIn");
    Operation op;
    if (!begin(request, op, function.c_str(), __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    // For the check-in half of a move only the name task is posted: no check-in, DND or stay code.
    if (tagFlag(request, TAG_PART_OF_MOVE)) {
        postOp(task, op, DBACCESS::PBXACTION_NAME, function.c_str(), __LINE__);
        return true;
    }
    postFirst(task, op.profileId, op.room, DBACCESS::PBXACTION_CHECKIN, function.c_str(), __LINE__);
    // VIP and language as the room's mailbox holds them, not as the request tells.
    if (op.guestRoom->mailbox.room.vip.value) postOp(task, op, DBACCESS::PBXACTION_VIP, function.c_str(), __LINE__);
    // A language of 0 posts no language task.
    if (op.guestRoom->mailbox.language.value != 0)
        postOp(task, op, DBACCESS::PBXACTION_LANGUAGE, function.c_str(), __LINE__);
    // DND is turned off explicitly before its task is posted.
    task.dnd.Set(false);
    postOp(task, op, DBACCESS::PBXACTION_DND, function.c_str(), __LINE__);
    stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckIn, function.c_str(), __LINE__);
    return true;
}

bool PBXLinkToshibaFamily::checkOut(const PLUTIL::TagMessage& request) {
    // The temporary string lives until the call returns, so its c_str pointer stays valid for the
    // whole call.
    return checkOutOrdered(request, true, qualified("checkOut").c_str(), __LINE__);
}

bool PBXLinkToshibaFamily::move(const PLUTIL::TagMessage& request) {
    const std::string function = qualified("move");
    DBACCESS::PBXLinkRequest task;
    const MovePosted moved = movePost(request, task, DBACCESS::PBXACTION_MOVE, function.c_str(), __LINE__);
    // Logs how the move went; the return value only reports whether both rooms were found.
    movePostedNote(moved, function.c_str(), __LINE__);
    return moved.found;
}

bool PBXLinkToshibaFamily::update(const PLUTIL::TagMessage& request) {
    const std::string function = qualified("update");
    Operation op;
    if (!begin(request, op, function.c_str(), __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    if (tagFlag(request, TAG_NAME_CHANGED)) postOp(task, op, DBACCESS::PBXACTION_NAME, function.c_str(), __LINE__);
    if (tagFlag(request, TAG_VIP)) postOp(task, op, DBACCESS::PBXACTION_VIP, function.c_str(), __LINE__);
    if (tagFlag(request, TAG_LANGUAGE)) postOp(task, op, DBACCESS::PBXACTION_LANGUAGE, function.c_str(), __LINE__);
    // A negative number means no DND change.
    if (tagNumber(request, TAG_DND) >= 0) {
        task.dnd.Set(true);  // any value present sends "dnd" on
        postOp(task, op, DBACCESS::PBXACTION_DND, function.c_str(), __LINE__);
    }
    const std::string cos = tagText(request, TAG_COS);
    // The class of service goes straight to restrictionSet and is not checked here first.
    if (!cos.empty()) restrictionSet(op.room, op.profileId, cos);
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
