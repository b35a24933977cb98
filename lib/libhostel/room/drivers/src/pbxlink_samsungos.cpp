#include "libhostel/pbxlink_samsungos.h"

#include <memory>

#include "dbaccess/pbxlinkrequest.h"
#include "dbaccess/plprofile.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "hostellog.h"
#include "libhostel/guestroom.h"

namespace PELMORA {
namespace HOSTEL {

using hostellog::Printable;

bool PBXLinkSamsungOS::checkIn(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    task.amount = tagText(request, TAG_CREDIT);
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
    if (!guestRoom) return false;
    roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PBXLinkRequest task;
    if (nameChanged) post(task, profileId, room, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__, "name change");
    if (dnd >= 0) post(task, profileId, room, DBACCESS::PBXACTION_DND, PL_FUNC, __LINE__, "DND change");
    if (textCount >= 0) {
        task.mwi.Set(textCount);
        post(task, profileId, room, DBACCESS::PBXACTION_MWI, PL_FUNC, __LINE__, "MWI change");
    }
    if (!credit.empty()) {
        task.amount = credit;
        const int32_t action = request.GetMessageType() == MSG_CREDIT_ADD ? DBACCESS::PBXACTION_CREDIT_ADD
                                                                          : DBACCESS::PBXACTION_CREDIT;
        post(task, profileId, room, action, PL_FUNC, __LINE__, "credit change");
    }
    return true;
}

bool PBXLinkSamsungOS::query(uint32_t queryType, const std::string& room) {
    if (room.empty()) {
        TraceLogF(logIdGet(), PLUTIL::kTraceError, "%s(%d) No room/mailbox specified; query failed.", PL_FUNC,
                  __LINE__);
        return false;
    }
    // Server 0: the room is never created here.
    const GuestRoom guestRoom(room, logIdGet(), 0, true);
    if (!guestRoom.found) {
        TraceLogF(logIdGet(), PLUTIL::kTraceError,
                  "%s(%d) Specified mailbox does not exist or is not of type Guest : %s.", PL_FUNC, __LINE__,
                  Printable(room).c_str());
        return false;
    }
    if (queryType > kLastQueryType) {
        TraceLogF(logIdGet(), PLUTIL::kTraceError, "%s(%d) Specified query type not supported : %u.", PL_FUNC,
                  __LINE__, queryType);
        return false;
    }
    const std::string profileId = DBACCESS::ProfileOfTenant(guestRoom.tenantIdGet()).GetId();
    if (profileId.empty()) {
        TraceLogF(logIdGet(), PLUTIL::kTraceError, "%s(%d) Unable to read profile for mailbox : %s.", PL_FUNC,
                  __LINE__, Printable(room).c_str());
        return false;
    }
    DBACCESS::PBXLinkRequest task;
    return post(task, profileId, room, DBACCESS::PBXACTION_OS_QUERY, PL_FUNC, __LINE__) == 0;
}

}  // namespace HOSTEL
}  // namespace PELMORA
