/*
 * Drives an Alcatel OXE switch through PBX link tasks, with GPIN management in the profile
 * deciding how room moves are handled. checkIn, checkOut and update first call roomOutsideMove,
 * which finds the room and marks the request skipped when it is part of a move that GPIN covers or
 * whose profile could not be read. A skipped request returns true with nothing posted. move is the
 * reverse: it posts only when the request's profile reads and has GPIN enabled. Tasks carry the
 * request's guest id in "did" when one is given.
 */
#include "libhostel/pbxlink_alcateloxe.h"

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

namespace {

// True when the profile's PBX link overrides enable GPIN; callers that depend on it check
// ReadFailed first.
bool GpinManaged(const DBACCESS::PLProfile& profile) { return profile.pbxlink.overrides.gpinenabled.value; }

// The guest id of the request, sent in "did".
void GuestIdSet(DBACCESS::PBXLinkRequest& task, const PLUTIL::TagMessage& request) {
    const std::string guestId = request.GetTag(TAG_GUEST_ID).AsString(std::string());
    // An empty guest id leaves "did" unset instead of sending an empty value.
    if (!guestId.empty()) task.did = guestId;
}

}  // namespace

std::unique_ptr<GuestRoom> PBXLinkAlcatelOXE::roomOutsideMove(const PLUTIL::TagMessage& request,
                                                              const char* operation, bool& skipped,
                                                              const char* function, int line) const {
    // skipped is reset first, so a caller's earlier value cannot leak through; a null return means
    // the room was not found, with skipped false.
    skipped = false;
    std::unique_ptr<GuestRoom> guestRoom = roomFind(tagText(request, TAG_ROOM), function, line);
    if (!guestRoom) return guestRoom;
    const DBACCESS::PLProfile profile = guestRoom->profileGet();
    // The read failure is tested before GPIN so that an unreadable profile inside a move is not
    // taken for GPIN off, which would let the caller post.
    if (tagFlag(request, TAG_PART_OF_MOVE) && profile.ReadFailed()) {
        // Whether the move already handled things is not known: nothing is posted, and the task
        // counts as not stored.
        LogDBError(function, line, "The profile of room " + Printable(guestRoom->room) + " could not be read");
        storeFailureNote();
        skipped = true;
        return guestRoom;
    }
    // Outside a move GPIN changes nothing here; inside one the caller posts nothing, since the
    // move task already told the switch.
    if (GpinManaged(profile) && tagFlag(request, TAG_PART_OF_MOVE)) {
        TraceLogF(logIdGet(), PLUTIL::kTraceNotice,
                  "%s(%d) %s for room move is ignored for Alcatel OXE when GPIN is enabled; the move already handled "
                  "things.",
                  function, line, operation);
        skipped = true;
    }
    return guestRoom;
}

bool PBXLinkAlcatelOXE::checkIn(const PLUTIL::TagMessage& request) {
    bool skipped = false;
    const std::unique_ptr<GuestRoom> guestRoom = roomOutsideMove(request, "Check in", skipped, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    // A skipped request counts as handled, so true is returned with no task.
    if (skipped) return true;
    const std::string room = guestRoom->room;
    const int32_t server = roomServer(*guestRoom, PL_FUNC, __LINE__);

    DBACCESS::PBXLinkRequest task;
    // The server's check-in stay code, when there is one, rides in the group field of the check-in
    // task.
    const std::string code = stayCode(server, StayCode::CheckIn, PL_FUNC, __LINE__);
    if (!code.empty()) task.group = code;
    GuestIdSet(task, request);
    postRecorded(task, tagText(request, TAG_PROFILE_ID), room, DBACCESS::PBXACTION_CHECKIN, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkAlcatelOXE::checkOut(const PLUTIL::TagMessage& request) {
    bool skipped = false;
    const std::unique_ptr<GuestRoom> guestRoom = roomOutsideMove(request, "Check out", skipped, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    if (skipped) return true;

    DBACCESS::PBXLinkRequest task;
    GuestIdSet(task, request);
    post(task, tagText(request, TAG_PROFILE_ID), guestRoom->room, DBACCESS::PBXACTION_CHECKOUT, PL_FUNC, __LINE__);
    return true;
}

bool PBXLinkAlcatelOXE::move(const PLUTIL::TagMessage& request) {
    // move reads the profile named in the request, not the room's profile that roomOutsideMove
    // uses.
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const DBACCESS::PLProfile profile(profileId);
    if (profile.ReadFailed()) {
        // Whether GPIN management asks for the move is not known: the move task is not stored.
        LogDBError(PL_FUNC, __LINE__, "The PBX link profile " + Printable(profileId) + " could not be read");
        storeFailureNote();
        return false;
    }
    // A read that did not fail but found no profile leaves an empty id; this is an error trace,
    // not a DB error, and no store failure is noted.
    if (profile.GetId().empty()) {
        TraceLogF(logIdGet(), PLUTIL::kTraceError,
                  "%s(%d) Sending Move to PBXLink failed; could not read the profile [%s].", PL_FUNC, __LINE__,
                  Printable(profileId).c_str());
        return false;
    }
    // Without GPIN management the switch gets no move task and the request reports false.
    if (!GpinManaged(profile)) {
        TraceLogF(logIdGet(), PLUTIL::kTraceNotice,
                  "%s(%d) Sending Move to PBXLink only supported if GPIN management is enabled for the PBX.", PL_FUNC,
                  __LINE__);
        return false;
    }
    DBACCESS::PBXLinkRequest task;
    GuestIdSet(task, request);
    // The extra arguments pass false and a prefix for failure messages; the result is movePost's
    // found flag.
    return movePost(request, task, DBACCESS::PBXACTION_MOVE, PL_FUNC, __LINE__, false,
                    "Sending Move to PBXLink failed: ")
        .found;
}

bool PBXLinkAlcatelOXE::update(const PLUTIL::TagMessage& request) {
    bool skipped = false;
    const std::unique_ptr<GuestRoom> guestRoom = roomOutsideMove(request, "Update", skipped, PL_FUNC, __LINE__);
    if (!guestRoom) return false;
    if (skipped) return true;
    const int32_t server = roomServer(*guestRoom, PL_FUNC, __LINE__);

    const std::string cos = cosChecked(tagText(request, TAG_COS), server, PL_FUNC, __LINE__);
    // Example: DND 0 with no name change, VIP or cos posts an update with no group; DND -1 with
    // none of those posts nothing and still returns true.
    DBACCESS::PBXLinkRequest task;
    GuestIdSet(task, request);
    // Name, VIP and do-not-disturb only decide whether the state is sent; the task carries none.
    if (tagFlag(request, TAG_NAME_CHANGED) || !cos.empty() || tagFlag(request, TAG_VIP) ||
        tagNumber(request, TAG_DND) >= 0) {
        // An empty cos, whether none was given or cosChecked returned none, sends no group.
        if (!cos.empty()) task.group = cos;
        post(task, tagText(request, TAG_PROFILE_ID), guestRoom->room, DBACCESS::PBXACTION_UPDATE, PL_FUNC,
             __LINE__);
    }
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
