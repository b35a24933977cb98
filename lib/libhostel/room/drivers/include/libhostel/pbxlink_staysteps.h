#pragma once
// Steps that several switch families' drivers take the same way: the check-in or check-out code
// of the server applied as a restriction, the single move task, the stay task for the profile of
// the room's tenant, and DND switched on after a check-in or check-out.
#include <cstdint>
#include <string>

#include "foundation/tagmessage.h"
#include "libhostel/pbxlinkbase.h"

namespace DBACCESS {
class PBXLinkRequest;
}

namespace PELMORA {
namespace HOSTEL {

class PBXLinkStaySteps : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;

protected:
    enum class StayCode { CheckIn, CheckOut };

    // Reads the server's hospitality configuration (a failed read is logged, the defaults stay)
    // and, when its "checkincode" or "checkoutcode" counts, waits pauseMs and applies the code
    // through the restrictionSet slot.
    void stayCodeApply(const std::string& room, const std::string& profileId, int32_t server, StayCode which,
                       const char* function, int line, uint32_t pauseMs = 0);

    // The one task of a move: both rooms looked up (a source of server 0 gives the notice), then
    // "tomailbox" = destination and the action posted for the source room. False when a room is
    // missing; result gets the post's result.
    bool movePost(const PLUTIL::TagMessage& request, int32_t action, const char* function, int line,
                  std::string& source, std::string& destination, int& result) const;

    // A check-in or check-out task at priority 50 for the room of tag 4046, with the profile of
    // tag 4123 or, when that is empty, the profile of the room's tenant. No server is read. False
    // when the room is not found.
    bool tenantStayPost(const PLUTIL::TagMessage& request, int32_t action, const char* function, int line) const;

    // "priority" 20, "dnd" on, action 1.
    int dndOnPost(DBACCESS::PBXLinkRequest& task, const std::string& profileId, const std::string& room,
                  const char* function, int line) const;
};

}  // namespace HOSTEL
}  // namespace PELMORA
