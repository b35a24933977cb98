/*
 * Turns check-in, check-out, update and query requests for this switch into PBX link tasks.
 * checkIn and checkOut first call begin, which fills an Operation with the room and profile or
 * returns false. They then post the stay task through postFirst and a DND task through dndOnPost,
 * handing one task object to both. update reads all its tags before it looks the room up, then
 * posts one task for each change the request marks.
 */
#include "libhostel/pbxlink_samsungos.h"

#include <memory>

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"
#include "libhostel/guestroom.h"

namespace PELMORA {
namespace HOSTEL {

bool PBXLinkSamsungOS::checkIn(const PLUTIL::TagMessage& request) {
    Operation op;
    // When begin fails the request ends here and nothing is posted.
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    task.amount = tagText(request, TAG_CREDIT);
    // Credit and the message-waiting count are set before the first post, on the same task object
    // that dndOnPost receives next.
    task.mwi.Set(tagNumber(request, TAG_MESSAGE_WAITING));
    postFirst(task, op.profileId, op.room, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    dndOnPost(task, op.profileId, op.room, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkSamsungOS::checkOut(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    postFirst(task, op.profileId, op.room, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    dndOnPost(task, op.profileId, op.room, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkSamsungOS::update(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const bool nameChanged = tagFlag(request, TAG_NAME_CHANGED);
    const int32_t dnd = tagNumber(request, TAG_DND);
    const int32_t textCount = tagNumber(request, TAG_TEXT_COUNT);
    const std::string credit = tagText(request, TAG_CREDIT);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    // An unknown room returns false before any task is posted. Once the room is found, update
    // returns true whatever the posts return.
    if (!guestRoom) return false;
    roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PBXLinkRequest task;
    if (nameChanged) post(task, profileId, room, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__, "name change");
    // A negative DND number means no DND change; 0 and above post a DND task.
    if (dnd >= 0) post(task, profileId, room, DBACCESS::PBXACTION_DND, PL_FUNC, __LINE__, "DND change");
    if (textCount >= 0) {
        // The count is set on the shared task, not on a fresh one, before the credit block below
        // runs.
        task.mwi.Set(textCount);
        post(task, profileId, room, DBACCESS::PBXACTION_MWI, PL_FUNC, __LINE__, "MWI change");
    }
    if (!credit.empty()) {
        task.amount = credit;
        // MSG_CREDIT_ADD selects the add action; any other message type that carries credit posts
        // the plain credit action.
        const int32_t action = request.GetMessageType() == MSG_CREDIT_ADD ? DBACCESS::PBXACTION_CREDIT_ADD
                                                                          : DBACCESS::PBXACTION_CREDIT;
        post(task, profileId, room, action, PL_FUNC, __LINE__, "credit change");
    }
    return true;
}

bool PBXLinkSamsungOS::query(uint32_t queryType, const std::string& room) {
    // The validity flag is inclusive: a queryType equal to kLastQueryType counts as valid, and one
    // above it does not.
    return queryPost(room, queryType, queryType <= kLastQueryType, DBACCESS::PBXACTION_OS_QUERY, PL_FUNC,
                     __LINE__);
}

}  // namespace HOSTEL
}  // namespace PELMORA
