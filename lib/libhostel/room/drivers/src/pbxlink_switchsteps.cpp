/*
 * Holds steps that switch drivers share: posting a first task at raised priority, reading the
 * check-in or check-out code, checking and recording a class of service, an ordered check-out and
 * a room move. postFirst leaves the task at the lower priority, so later posts in the same handler
 * go out at 20 unless they change it. The stay code and the class-of-service check both read the
 * hostel record for the room's server.
 */
#include "libhostel/pbxlink_switchsteps.h"

#include <memory>

#include "dbaccess/pbxlinkrequest.h"
#include "dbaccess/plhostel.h"
#include "libhostel/guestroom.h"

namespace PELMORA {
namespace HOSTEL {

namespace {
constexpr int32_t kFirstPriority = 50;
constexpr int32_t kNextPriority = 20;
}  // namespace

int PBXLinkSwitchSteps::postFirst(DBACCESS::PBXLinkRequest& task, const std::string& profileId,
                                  const std::string& room, int32_t action, const char* function, int line,
                                  const char* what) const {
    // In a check-out, for example, the check-out task goes at 50, and the name and DND tasks after
    // it go at 20.
    task.priority.Set(kFirstPriority);
    const int result = post(task, profileId, room, action, function, line, what);
    // The priority is lowered after the post, whatever the post returned.
    task.priority.Set(kNextPriority);
    return result;
}

std::string PBXLinkSwitchSteps::stayCode(int32_t server, StayCode which, const char* function, int line) const {
    DBACCESS::PLHostel hostel;
    hostelRead(hostel, server, function, line);
    // Picks the check-in or check-out code from the record and passes it through codeCounting,
    // which can return an empty string.
    return codeCounting(hostel, which == StayCode::CheckIn ? hostel.checkincode.GetValue()
                                                           : hostel.checkoutcode.GetValue());
}

void PBXLinkSwitchSteps::stayCodeRestrict(const std::string& room, const std::string& profileId, int32_t server,
                                          StayCode which, const char* function, int line) {
    const std::string code = stayCode(server, which, function, line);
    // An empty code sets no restriction.
    if (!code.empty()) restrictionSet(room, profileId, code);
}

std::string PBXLinkSwitchSteps::cosChecked(const std::string& value, int32_t server, const char* function,
                                           int line) const {
    // An empty value returns at once, without reading the hostel record.
    if (value.empty()) return value;
    DBACCESS::PLHostel hostel;
    hostelRead(hostel, server, function, line);
    // A value that restrictionValid rejects comes back empty, and callers treat an empty value as
    // nothing to send.
    return restrictionValid(hostel, value, function, line) ? value : std::string();
}

void PBXLinkSwitchSteps::cosRecordPosted(int result, const std::string& room, const std::string& value) {
    // Recorded only when the post returned 0 and a value was sent; a failed post leaves the phone
    // state as it was.
    if (result == 0 && !value.empty()) phoneStateRecord(room, value);
}

// Posts in a fixed order: check-out at first priority, then name and DND at the lower one, then
// the check-out code as a restriction. When dndOff is true, dnd is cleared just before the DND
// task; otherwise that task carries whatever dnd the task object already holds.
bool PBXLinkSwitchSteps::checkOutOrdered(const PLUTIL::TagMessage& request, bool dndOff, const char* function,
                                         int line) {
    const std::string room = tagText(request, TAG_ROOM);
    const std::string profileId = tagText(request, TAG_PROFILE_ID);
    const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, function, line);
    if (!guestRoom) return false;
    // The server is used only to read the check-out code.
    const int32_t server = roomServer(*guestRoom, function, line);

    DBACCESS::PBXLinkRequest task;
    postFirst(task, profileId, room, DBACCESS::PBXACTION_CHECKOUT, function, line);
    post(task, profileId, room, DBACCESS::PBXACTION_NAME, function, line);
    if (dndOff) task.dnd.Set(false);
    post(task, profileId, room, DBACCESS::PBXACTION_DND, function, line);
    stayCodeRestrict(room, profileId, server, StayCode::CheckOut, function, line);
    return true;
}

PBXLinkSwitchSteps::MovePosted PBXLinkSwitchSteps::movePost(const PLUTIL::TagMessage& request,
                                                            const std::string& guestId, bool serverNotice,
                                                            const char* prefix, const char* function,
                                                            int line) const {
    MovePosted move;
    move.found = moveRoomsFind(request, move.source, move.destination, function, line, serverNotice, prefix);
    // Without both rooms nothing is posted.
    if (!move.found) return move;
    DBACCESS::PBXLinkRequest task;
    task.tomailbox = move.destination;
    // A non-empty guestId travels in the did field of the move task.
    if (!guestId.empty()) task.did = guestId;
    move.result = post(task, tagText(request, TAG_PROFILE_ID), move.source, DBACCESS::PBXACTION_MOVE, function, line);
    return move;
}

}  // namespace HOSTEL
}  // namespace PELMORA
