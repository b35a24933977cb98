#include "libhostel/pbxlink_nortel.h"

#include <memory>

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"
#include "libhostel/guestroom.h"

namespace PELMORA {
namespace HOSTEL {

bool PBXLinkNortel::checkIn(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    const int32_t server = roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PBXLinkRequest task;
    postFirst(task, profileId, room, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    if (tagFlag(request, TAG_NAME_CHANGED) || tagFlag(request, TAG_LANGUAGE))
        post(task, profileId, room, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    if (tagFlag(request, TAG_VIP)) post(task, profileId, room, DBACCESS::PBXACTION_VIP, PL_FUNC, __LINE__);
    if (tagFlag(request, TAG_PART_OF_MOVE)) return true;
    post(task, profileId, room, DBACCESS::PBXACTION_DND, PL_FUNC, __LINE__);
    stayCodeRestrict(room, profileId, server, StayCode::CheckIn, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkNortel::checkOut(const PLUTIL::TagMessage& request) {
    return checkOutOrdered(request, false, PL_FUNC, __LINE__);
}

bool PBXLinkNortel::update(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PBXLinkRequest task;
    if (tagFlag(request, TAG_NAME_CHANGED) || tagFlag(request, TAG_LANGUAGE))
        post(task, profileId, room, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    if (tagFlag(request, TAG_VIP)) post(task, profileId, room, DBACCESS::PBXACTION_VIP, PL_FUNC, __LINE__);
    const int32_t dnd = tagNumber(request, TAG_DND);
    if (dnd >= 0) {
        task.dnd.Set(dnd > 0);
        post(task, profileId, room, DBACCESS::PBXACTION_DND, PL_FUNC, __LINE__);
    }
    const std::string cos = tagText(request, TAG_COS);
    if (!cos.empty()) restrictionSet(room, profileId, cos);
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
