#pragma once
// The driver of the NEAX switches (PBX types 112 and 121): own check-in, check-out and combined
// update actions, a move in one of two forms, and restriction levels shifted by the room's DND.
#include <cstdint>
#include <string>

#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkNEAX : public PBXLinkBase {
public:
    static constexpr int32_t kPbxType112 = 112;
    static constexpr int32_t kPbxType121 = 121;
    static constexpr int32_t kProtocolNoShift = 30;  // PMS protocol that takes the levels unchanged
    static constexpr int32_t kTagGroup = 4029;

    using PBXLinkBase::PBXLinkBase;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool move(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;
    bool restrictionSet(const std::string& room, const std::string& profileId, const std::string& value) override;

    // The level sent for a value: 0/1 become 5/6 while calls are blocked (DND), 5/6 become 0/1
    // while they are not; every other number stays. The value is read by its leading digits.
    static std::string restrictionText(const std::string& value, bool callBlocking);
};

}  // namespace HOSTEL
}  // namespace PELMORA
