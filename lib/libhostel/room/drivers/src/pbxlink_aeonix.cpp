#include "libhostel/pbxlink_aeonix.h"

#include <memory>

#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"
#include "libhostel/guestroom.h"

namespace PELMORA {
namespace HOSTEL {

void PBXLinkAeonix::stayRestrictionPost(DBACCESS::PBXLinkRequest& task, const std::string& profileId,
                                        const std::string& room, int32_t server, StayCode which,
                                        const char* function, int line) const {
    const std::string code = stayCode(server, which, function, line);
    if (!code.empty()) task.group = code;
    task.dnd.Set(true);
    const int result = post(task, profileId, room, DBACCESS::PBXACTION_RESTRICTION, function, line);
    cosRecordPosted(result, room, code);
}

bool PBXLinkAeonix::checkIn(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    const int32_t server = roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PBXLinkRequest task;
    if (tagFlag(request, TAG_PART_OF_MOVE)) {
        post(task, profileId, room, DBACCESS::PBXACTION_UPDATE, PL_FUNC, __LINE__);
        return true;
    }
    post(task, profileId, room, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    stayRestrictionPost(task, profileId, room, server, StayCode::CheckIn, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkAeonix::checkOut(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    const int32_t server = roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PBXLinkRequest task;
    post(task, profileId, room, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    post(task, profileId, room, DBACCESS::PBXACTION_UPDATE, PL_FUNC, __LINE__);
    stayRestrictionPost(task, profileId, room, server, StayCode::CheckOut, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkAeonix::move(const PLUTIL::TagMessage& request) {
    return movePost(request, std::string(), true, "", PL_FUNC, __LINE__).found;
}

bool PBXLinkAeonix::update(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    const int32_t server = roomServer(*guestRoom, PL_FUNC, __LINE__);

    if (tagFlag(request, TAG_NAME_CHANGED) || tagFlag(request, TAG_LANGUAGE)) {
        DBACCESS::PBXLinkRequest state;
        post(state, profileId, room, DBACCESS::PBXACTION_UPDATE, PL_FUNC, __LINE__);
    }
    const std::string cos = cosChecked(tagText(request, TAG_COS), server, PL_FUNC, __LINE__);
    const int32_t dnd = tagNumber(request, TAG_DND);
    if (cos.empty() && dnd < 0) return true;

    DBACCESS::PBXLinkRequest task;
    if (!cos.empty()) task.group = cos;
    if (dnd >= 0) task.dnd.Set(true);  // any value present sends "dnd" on
    const int result = post(task, profileId, room, DBACCESS::PBXACTION_RESTRICTION, PL_FUNC, __LINE__);
    cosRecordPosted(result, room, cos);
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
