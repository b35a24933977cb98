/*
 * Holds steps that several drivers share: applying a stay code as a restriction, posting a move,
 * posting a stay action for a tenant's room, and posting DND on. Each step reads what it needs
 * from the request tags or the hostel record and sends its task through post. The steps that take
 * a task by reference change the caller's object.
 */
#include "libhostel/pbxlink_staysteps.h"

#include "dbaccess/pbxlinkrequest.h"
#include "dbaccess/plhostel.h"
#include "libhostel/guestroom.h"
#include "platform/process.h"

namespace PELMORA {
namespace HOSTEL {

// Reads the hostel record for the server and passes the check-in or check-out code through
// codeCounting, then sets the result as the room's restriction. An empty code sends nothing. A
// positive pauseMs waits that long before the restriction is set.
void PBXLinkStaySteps::stayCodeApply(const std::string& room, const std::string& profileId, int32_t server,
                                     StayCode which, const char* function, int line, uint32_t pauseMs) {
    DBACCESS::PLHostel hostel;
    hostelRead(hostel, server, function, line);
    const std::string code = codeCounting(
        hostel, which == StayCode::CheckIn ? hostel.checkincode.GetValue() : hostel.checkoutcode.GetValue());
    if (code.empty()) return;
    if (pauseMs > 0) PLATFORM::Sleep(pauseMs);
    restrictionSet(room, profileId, code);
}

bool PBXLinkStaySteps::movePost(const PLUTIL::TagMessage& request, int32_t action, const char* function, int line,
                                std::string& source, std::string& destination, int& result) const {
    // DB_NO_KEY stays in result when the rooms are not found, so the caller can tell that no post
    // was tried.
    result = DBACCESS::DB_NO_KEY;
    if (!moveRoomsFind(request, source, destination, function, line, true)) return false;
    DBACCESS::PBXLinkRequest task;
    task.tomailbox = destination;
    // The task is posted for the source mailbox, with the destination carried in tomailbox.
    result = post(task, tagText(request, TAG_PROFILE_ID), source, action, function, line);
    return true;
}

bool PBXLinkStaySteps::tenantStayPost(const PLUTIL::TagMessage& request, int32_t action, const char* function,
                                      int line) const {
    const std::string room = tagText(request, TAG_ROOM);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, function, line);
    // A room that is not found returns false before anything is posted.
    if (!guestRoom) return false;
    const std::string profileId = profileFallback(tagText(request, TAG_PROFILE_ID), *guestRoom);
    DBACCESS::PBXLinkRequest task;
    // 50 is the same priority that postFirst gives a first task.
    task.priority.Set(50);
    post(task, profileId, room, action, function, line);
    return true;
}

int PBXLinkStaySteps::dndOnPost(DBACCESS::PBXLinkRequest& task, const std::string& profileId, const std::string& room,
                                const char* function, int line) const {
    // Priority and dnd are set on the caller's task object, so they stay set on it after this
    // returns.
    task.priority.Set(20);
    task.dnd.Set(true);
    return post(task, profileId, room, DBACCESS::PBXACTION_DND, function, line);
}

}  // namespace HOSTEL
}  // namespace PELMORA
