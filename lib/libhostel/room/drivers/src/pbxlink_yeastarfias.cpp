/*
 * Drives this switch by posting check-in and check-out as tenant stay actions and a move as one
 * move task. The halves of a move post nothing. update posts a name task and a DND task as the
 * request marks them, each on a fresh task object, and refuses a request that marks neither.
 */
#include "libhostel/pbxlink_yeastarfias.h"

#include <memory>

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "hostellog.h"
#include "libhostel/guestroom.h"

namespace PELMORA {
namespace HOSTEL {

// The halves of a move reach the switch as the move task.
bool PBXLinkYeastarFIAS::checkIn(const PLUTIL::TagMessage& request) {
    // Returning true reports the half as handled even though nothing is posted for it.
    if (tagFlag(request, TAG_PART_OF_MOVE)) return true;
    return tenantStayPost(request, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
}

bool PBXLinkYeastarFIAS::checkOut(const PLUTIL::TagMessage& request) {
    if (tagFlag(request, TAG_PART_OF_MOVE)) return true;
    return tenantStayPost(request, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
}

bool PBXLinkYeastarFIAS::move(const PLUTIL::TagMessage& request) {
    DBACCESS::PBXLinkRequest task;
    // The result says whether both rooms were found, not whether the post succeeded.
    return movePost(request, task, DBACCESS::PBXACTION_MOVE, PL_FUNC, __LINE__).found;
}

bool PBXLinkYeastarFIAS::update(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const bool nameChanged = tagFlag(request, TAG_NAME_CHANGED);
    const int32_t dnd = tagNumber(request, TAG_DND);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    // This check comes after the room lookup, so a missing room returns false without this
    // message.
    if (!nameChanged && dnd < 0) {
        TraceLogF(logIdGet(), PLUTIL::kTraceError,
                  "%s(%d) No change to DND status or guest name indicated for [%s]; nothing to do.", PL_FUNC, __LINE__,
                  hostellog::Printable(room).c_str());
        return false;
    }
    roomServer(*guestRoom, PL_FUNC, __LINE__);

    if (nameChanged) {
        // Each change gets a fresh task object, so the name and DND tasks share no fields.
        DBACCESS::PBXLinkRequest task;
        post(task, profileId, room, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    }
    if (dnd >= 0) {
        // The DND task carries no state of its own.
        DBACCESS::PBXLinkRequest task;
        post(task, profileId, room, DBACCESS::PBXACTION_DND, PL_FUNC, __LINE__);
    }
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
