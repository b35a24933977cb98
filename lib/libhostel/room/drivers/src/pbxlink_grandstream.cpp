#include "libhostel/pbxlink_grandstream.h"

#include <memory>

#include "../../src/hostellog.h"
#include "dbaccess/pbxlinkrequest.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/guestroom.h"

namespace PELMORA {
namespace HOSTEL {

using hostellog::Printable;

bool PBXLinkGrandstream::checkIn(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const bool partOfMove = tagFlag(request, TAG_PART_OF_MOVE);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    const int32_t server = roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PBXLinkRequest task;
    post(task, profileId, room, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    if (!partOfMove) stayCodeApply(room, profileId, server, StayCode::CheckIn, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkGrandstream::checkOut(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    const int32_t server = roomServer(*guestRoom, PL_FUNC, __LINE__);

    // The restriction goes first, then the check-out.
    stayCodeApply(room, profileId, server, StayCode::CheckOut, PL_FUNC, __LINE__);
    DBACCESS::PBXLinkRequest task;
    post(task, profileId, room, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkGrandstream::move(const PLUTIL::TagMessage& request) {
    std::string source;
    std::string destination;
    int result = 0;
    if (!movePost(request, DBACCESS::PBXACTION_MOVE, PL_FUNC, __LINE__, source, destination, result)) return false;
    if (result == 0)
        TraceLogF(logIdGet(), PLUTIL::kTraceInfo, "%s(%d) Posted room move to pbxlink, from %s to %s.", PL_FUNC,
                  __LINE__, Printable(source).c_str(), Printable(destination).c_str());
    return true;
}

bool PBXLinkGrandstream::update(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const std::string cos = tagText(request, TAG_COS);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    roomServer(*guestRoom, PL_FUNC, __LINE__);

    // The name goes out on every update.
    DBACCESS::PBXLinkRequest task;
    post(task, profileId, room, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
    if (!cos.empty()) restrictionSet(room, profileId, cos);
    return true;
}

bool PBXLinkGrandstream::restrictionSet(const std::string& room, const std::string& profileId,
                                        const std::string& value) {
    return restrictionApply(room, profileId, value, RestrictionEncoder(), PL_FUNC, __LINE__, true);
}

}  // namespace HOSTEL
}  // namespace PELMORA
