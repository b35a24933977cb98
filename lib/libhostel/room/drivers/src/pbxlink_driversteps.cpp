/*
 * Holds the steps the switch drivers share. begin fills an Operation with the request's room,
 * profile id, found room and server, and must succeed before postOp or postRecorded use it. The
 * code helpers read a server's hostel record to pick stay codes and to vet restriction values.
 */
#include "libhostel/pbxlink_driversteps.h"

#include "dbaccess/pbxlinkrequest.h"
#include "dbaccess/plhostel.h"

namespace PELMORA {
namespace HOSTEL {

bool PBXLinkDriverSteps::begin(const PLUTIL::TagMessage& request, Operation& op, const char* function,
                               int line) const {
    op.room = tagText(request, TAG_ROOM);
    op.profileId = tagText(request, TAG_PROFILE_ID);
    // A room that cannot be found ends here with false; room and profileId are already set, server
    // is not.
    op.guestRoom = roomFind(op.room, function, line);
    if (!op.guestRoom) return false;
    op.server = roomServer(*op.guestRoom, function, line);
    return true;
}

int PBXLinkDriverSteps::postOp(DBACCESS::PBXLinkRequest& task, const Operation& op, int32_t action,
                               const char* function, int line) const {
    return post(task, op.profileId, op.room, action, function, line);
}

int PBXLinkDriverSteps::postRecorded(DBACCESS::PBXLinkRequest& task, const Operation& op, int32_t action,
                                     const char* function, int line) const {
    const int result = postOp(task, op, action, function, line);
    const std::string group = task.group.GetValue();
    // Only a successful post (0) with a group is recorded as the room's phone state; a failed post
    // or an empty group records nothing.
    if (result == 0 && !group.empty()) phoneStateRecord(op.room, group);
    return result;
}

std::string PBXLinkDriverSteps::serverCode(int32_t server, bool checkOut, const char* function, int line) const {
    DBACCESS::PLHostel hostel;
    hostelRead(hostel, server, function, line);
    // checkOut picks the check-out code, otherwise the check-in code, both from the server's
    // hostel record, and codeCounting gives the result.
    return codeCounting(hostel, checkOut ? hostel.checkoutcode.GetValue() : hostel.checkincode.GetValue());
}

void PBXLinkDriverSteps::serverCodeApply(const Operation& op, bool checkOut, const char* function, int line) {
    const std::string code = serverCode(op.server, checkOut, function, line);
    // An empty code sets no restriction.
    if (!code.empty()) restrictionSet(op.room, op.profileId, code);
}

std::string PBXLinkDriverSteps::valueValidated(int32_t server, const std::string& value, const char* function,
                                               int line) const {
    // An empty value returns at once without reading the hostel record; a non-empty one comes back
    // unchanged if restrictionValid accepts it, else empty.
    if (value.empty()) return value;
    DBACCESS::PLHostel hostel;
    hostelRead(hostel, server, function, line);
    return restrictionValid(hostel, value, function, line) ? value : std::string();
}

bool PBXLinkDriverSteps::movePost(const PLUTIL::TagMessage& request, DBACCESS::PBXLinkRequest& task,
                                  const char* function, int line) const {
    std::string source;
    std::string destination;
    if (!moveRoomsFind(request, source, destination, function, line, true)) return false;
    // The move task is posted against the source room with the destination in tomailbox; if the
    // rooms are not found nothing is posted and false is returned.
    task.tomailbox = destination;
    post(task, tagText(request, TAG_PROFILE_ID), source, DBACCESS::PBXACTION_MOVE, function, line);
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
