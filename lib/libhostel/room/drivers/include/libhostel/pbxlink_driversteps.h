#pragma once
// Steps that several switch families' drivers share on top of the base driver's helpers: one
// operation's room, profile and server, the server's check-in and check-out codes, an update's
// validated class of service, a restriction task recorded in the phone state file, and a move.
#include <cstdint>
#include <memory>
#include <string>

#include "libhostel/guestroom.h"
#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkDriverSteps : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;

protected:
    // What one operation works on: the room (tag 4046), the profile (tag 4123), the room found and
    // its server.
    struct Operation {
        std::string room;
        std::string profileId;
        std::unique_ptr<GuestRoom> guestRoom;
        int32_t server = 1;
    };

    // Reads the room and the profile and looks the room up: false (logged) when it is not found;
    // otherwise the server, 0 giving the notice and server 1.
    bool begin(const PLUTIL::TagMessage& request, Operation& op, const char* function, int line) const;
    // One post for the operation's room and profile.
    int postOp(DBACCESS::PBXLinkRequest& task, const Operation& op, int32_t action, const char* function,
               int line) const;
    // One post; when it was written and the task carries a "group", that group is recorded in the
    // phone state file.
    int postRecorded(DBACCESS::PBXLinkRequest& task, const Operation& op, int32_t action, const char* function,
                     int line) const;
    // The server's "checkincode" (or "checkoutcode") when it counts, else empty.
    std::string serverCode(int32_t server, bool checkOut, const char* function, int line) const;
    // That code, when it counts, through the restrictionSet slot.
    void serverCodeApply(const Operation& op, bool checkOut, const char* function, int line);
    // The value when it is one of the server's phone codes; otherwise (logged) empty. An empty
    // value reads nothing.
    std::string valueValidated(int32_t server, const std::string& value, const char* function, int line) const;
    // A move: both rooms found (false, logged, when one is missing), then action 12 from the source
    // room with "tomailbox" = the destination, on the given task.
    bool movePost(const PLUTIL::TagMessage& request, DBACCESS::PBXLinkRequest& task, const char* function,
                  int line) const;
};

}  // namespace HOSTEL
}  // namespace PELMORA
