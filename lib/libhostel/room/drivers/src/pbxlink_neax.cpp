/*
 * Drives NEAX switches. Check-in and check-out resolve the room with begin, then post tasks and
 * stay codes, with moves cutting them short; move chooses between two move actions. update reads
 * every tag first, picks state tasks by PBX type, then resends the class of service as a
 * restriction. restrictionSet shifts restriction levels 0, 1, 5 and 6 by the room's call blocking
 * through restrictionText, unless the hostel protocol or the profile's switch type asks for no
 * shift.
 */
#include "libhostel/pbxlink_neax.h"

#include <memory>

#include "dbaccess/pbxlinkrequest.h"
#include "dbaccess/plprofile.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "hostellog.h"
#include "libhostel/guestroom.h"
#include "libhostel/phonecos.h"
#include "platform/crt.h"

namespace PELMORA {
namespace HOSTEL {

bool PBXLinkNEAX::checkIn(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;
    // A check-in inside a move posts nothing, but the room must still be found.
    if (tagFlag(request, TAG_PART_OF_MOVE)) return true;

    DBACCESS::PBXLinkRequest task;
    postOp(task, op, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckIn, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkNEAX::checkOut(const PLUTIL::TagMessage& request) {
    Operation op;
    if (!begin(request, op, PL_FUNC, __LINE__)) return false;

    DBACCESS::PBXLinkRequest task;
    // Inside a move the check-out task is left out, while the update and the check-out stay code
    // still go.
    if (!tagFlag(request, TAG_PART_OF_MOVE)) postOp(task, op, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    postOp(task, op, DBACCESS::PBXACTION_UPDATE, PL_FUNC, __LINE__);
    stayCodeApply(op.room, op.profileId, op.server, StayCode::CheckOut, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkNEAX::move(const PLUTIL::TagMessage& request) {
    const int32_t action =
        tagFlag(request, TAG_NEAX_MOVE) ? DBACCESS::PBXACTION_NEAX_MOVE : DBACCESS::PBXACTION_MOVE;
    DBACCESS::PBXLinkRequest task;
    return movePost(request, task, action, PL_FUNC, __LINE__).found;
}

bool PBXLinkNEAX::update(const PLUTIL::TagMessage& request) {
    const std::string room = tagText(request, TAG_ROOM);
    const std::string cos = tagText(request, TAG_COS);
    const bool nameChanged = tagFlag(request, TAG_NAME_CHANGED);
    const bool vip = tagFlag(request, TAG_VIP);
    const bool language = tagFlag(request, TAG_LANGUAGE);
    const bool keyStatus = tagFlag(request, TAG_KEY_STATUS);
    const bool maidStatus = tagFlag(request, TAG_MAID_STATUS);
    const bool dataA = tagFlag(request, TAG_DATA_A);
    // Data B counts only when data A is not set.
    const bool dataB = !dataA && tagFlag(request, TAG_DATA_B);
    const int32_t dnd = tagNumber(request, TAG_DND);
    const std::string group = tagText(request, kTagGroup);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PBXLinkRequest task;
    // Type 112 gets the name and the update as separate tasks and ignores key, maid, data and
    // group changes; other types get one update for any of those, and a maid status task only when
    // nothing else changed.
    if (pbxTypeGet() == kPbxType112) {
        if (nameChanged) post(task, profileId, room, DBACCESS::PBXACTION_NAME, PL_FUNC, __LINE__);
        if (vip || language) post(task, profileId, room, DBACCESS::PBXACTION_UPDATE, PL_FUNC, __LINE__);
    } else if (nameChanged || keyStatus || dataA || dataB || language || vip || !group.empty()) {
        post(task, profileId, room, DBACCESS::PBXACTION_UPDATE, PL_FUNC, __LINE__);
    } else if (maidStatus) {
        post(task, profileId, room, DBACCESS::PBXACTION_MAID_STATUS, PL_FUNC, __LINE__);
    }

    // The switch learns a DND change as a change of restriction level: the current class of
    // service goes out again, shifted by the room's call blocking.
    if (!cos.empty()) {
        // A class of service in the request takes precedence over a DND change.
        restrictionSet(room, profileId, cos);
    } else if (dnd >= 0) {
        // A class of service that could not be read is not sent.
        const PhoneCOS current(room);
        // Example: a DND change with no cos in a room whose stored class is 1 sends 1 again, which
        // restrictionSet turns into 6 when call blocking is on and the shift applies.
        if (current.readFailed())
            storeFailureNote();
        else
            restrictionSet(room, profileId, current.cosGet());
    }
    return true;
}

std::string PBXLinkNEAX::restrictionText(const std::string& value, bool callBlocking) {
    // With call blocking, 0 and 1 become 5 and 6; without it, 5 and 6 become 0 and 1. Values
    // already in their band and all other numbers pass through, so "3" stays "3".
    const int32_t n = PLATFORM::Atoi(value);
    switch (n) {
        case 0:
        case 1: return std::to_string(callBlocking ? n + 5 : n);
        case 5:
        case 6: return std::to_string(callBlocking ? n : n - 5);
        default: return std::to_string(n);
    }
}

bool PBXLinkNEAX::restrictionSet(const std::string& room, const std::string& profileId, const std::string& value) {
    RestrictionContext context;
    if (!restrictionPrepare(room, value, context, PL_FUNC, __LINE__, false)) return false;
    // The profile's switch decides the shift: a profile that could not be read is not taken for
    // one without a switch, and nothing is sent.
    DBACCESS::PLProfile profile;
    std::string error;
    // A read that does not return DB_OK gives pbxType 0.
    const int32_t pbxType = profile.Read(profileId, error) == DBACCESS::DB_OK ? profile.pbxid.value : 0;
    if (profile.ReadFailed()) {
        LogDBError(PL_FUNC, __LINE__, "The PBX link profile " + hostellog::Printable(profileId) + " could not be read");
        storeFailureNote();
        return false;
    }
    // The value and the text both go to restrictionPost; they differ only when the shift applies,
    // e.g. value 1 with call blocking sends 6.
    const std::string text = context.hostel.pmsLink.GetProtocol() == kProtocolNoShift || pbxType == kPbxType121
                                 ? value
                                 : restrictionText(value, context.mailbox.callblocking.value);
    restrictionPost(context, room, profileId, value, text, PL_FUNC, __LINE__);
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
