#include "libhostel/pbxlink_toshiba.h"

#include <memory>

#include "../../src/hostellog.h"
#include "dbaccess/pbxlinkrequest.h"
#include "foundation/tracelog.h"
#include "libhostel/guestroom.h"

namespace PELMORA {
namespace HOSTEL {

using hostellog::Printable;

std::string PBXLinkToshibaFamily::qualified(const char* operation) const {
    return std::string("PELMORA::HOSTEL::") + className() + "::" + operation;
}

bool PBXLinkToshibaFamily::checkIn(const PLUTIL::TagMessage& request) {
    const std::string function = qualified("checkIn");
    const std::string room = tagText(request, TAG_ROOM);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, function.c_str(), __LINE__);
    if (!guestRoom) return false;
    const int32_t server = roomServer(*guestRoom, function.c_str(), __LINE__);

    DBACCESS::PBXLinkRequest task;
    if (tagFlag(request, TAG_PART_OF_MOVE)) {
        post(task, profileId, room, DBACCESS::PBXACTION_NAME, function.c_str(), __LINE__);
        return true;
    }
    postFirst(task, profileId, room, DBACCESS::PBXACTION_CHECKIN, function.c_str(), __LINE__);
    // VIP and language as the room's mailbox holds them, not as the request tells.
    if (guestRoom->mailbox.room.vip.value)
        post(task, profileId, room, DBACCESS::PBXACTION_VIP, function.c_str(), __LINE__);
    if (guestRoom->mailbox.language.value != 0)
        post(task, profileId, room, DBACCESS::PBXACTION_LANGUAGE, function.c_str(), __LINE__);
    task.dnd.Set(false);
    post(task, profileId, room, DBACCESS::PBXACTION_DND, function.c_str(), __LINE__);
    stayCodeRestrict(room, profileId, server, StayCode::CheckIn, function.c_str(), __LINE__);
    return true;
}

bool PBXLinkToshibaFamily::checkOut(const PLUTIL::TagMessage& request) {
    return checkOutOrdered(request, true, qualified("checkOut").c_str(), __LINE__);
}

bool PBXLinkToshibaFamily::move(const PLUTIL::TagMessage& request) {
    const std::string function = qualified("move");
    const MovePosted moved = movePost(request, std::string(), true, "", function.c_str(), __LINE__);
    if (moved.found && moved.result == 0)
        TraceLogF(logIdGet(), PLUTIL::kTraceInfo, "%s(%d) Posted room move to pbxlink, from %s to %s.",
                  function.c_str(), __LINE__, Printable(moved.source).c_str(), Printable(moved.destination).c_str());
    return moved.found;
}

bool PBXLinkToshibaFamily::update(const PLUTIL::TagMessage& request) {
    const std::string function = qualified("update");
    const std::string room = tagText(request, TAG_ROOM);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, function.c_str(), __LINE__);
    if (!guestRoom) return false;
    roomServer(*guestRoom, function.c_str(), __LINE__);

    DBACCESS::PBXLinkRequest task;
    if (tagFlag(request, TAG_NAME_CHANGED))
        post(task, profileId, room, DBACCESS::PBXACTION_NAME, function.c_str(), __LINE__);
    if (tagFlag(request, TAG_VIP)) post(task, profileId, room, DBACCESS::PBXACTION_VIP, function.c_str(), __LINE__);
    if (tagFlag(request, TAG_LANGUAGE))
        post(task, profileId, room, DBACCESS::PBXACTION_LANGUAGE, function.c_str(), __LINE__);
    if (tagNumber(request, TAG_DND) >= 0) {
        task.dnd.Set(true);  // any value present sends "dnd" on
        post(task, profileId, room, DBACCESS::PBXACTION_DND, function.c_str(), __LINE__);
    }
    const std::string cos = tagText(request, TAG_COS);
    if (!cos.empty()) restrictionSet(room, profileId, cos);
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
