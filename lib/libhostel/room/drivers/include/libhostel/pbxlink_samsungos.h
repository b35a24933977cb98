#pragma once
// The driver of the Samsung OfficeServ switches (PBX type 126): check-in with credit and
// message-waiting, DND on after check-in and check-out, credit updates and room status queries.
#include <cstdint>
#include <string>

#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkSamsungOS : public PBXLinkBase {
public:
    static constexpr uint32_t kLastQueryType = 2;  // query types 0 to 2

    using PBXLinkBase::PBXLinkBase;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;
    // A query task for the profile of the room's tenant; true only when it was written.
    bool query(uint32_t queryType, const std::string& room) override;
};

}  // namespace HOSTEL
}  // namespace PELMORA
