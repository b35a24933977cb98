#pragma once
// KTSI switches: check-in and check-out tasks of their own, DND cleared on a check-in, and
// restriction values above 5 sent as a room-to-room block.
#include <string>

#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkKTSI : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;
    // Values 0 to 5 as a restriction (recorded); 6 unblocks and above 6 blocks room-to-room calls
    // (not recorded).
    bool restrictionSet(const std::string& room, const std::string& profileId, const std::string& value) override;
};

}  // namespace HOSTEL
}  // namespace PELMORA
