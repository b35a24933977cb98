#pragma once
// ACM switches: single check-in, check-out and move tasks, combined updates, and restriction values
// encoded with the room's call blocking unless an ACM PMS sent them as they are.
#include <cstdint>
#include <string>

#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

// The "source" of a change the PMS sent (tag 4081).
constexpr int32_t kChangeFromPMS = 5;

class PBXLinkACM : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool move(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;
    // The three-argument form stays the base one; this driver's operations use the one below.
    using PBXLinkBase::restrictionSet;
    // The restriction with the value encoded for the switch; source numbers as tag 4081 does.
    virtual bool restrictionSet(const std::string& room, const std::string& profileId, const std::string& value,
                                int32_t source);

    // The text the switch takes for a valid value: the value itself when an ACM PMS sent it,
    // otherwise its number moved into (call blocking) or out of (no call blocking) the blocked
    // range 5 to 7.
    static std::string restrictionText(const std::string& value, bool callBlocking, int32_t pmsProtocol,
                                       int32_t source);
};

}  // namespace HOSTEL
}  // namespace PELMORA
