#pragma once
// The driver of the Panasonic KX-NS switches (PBX type 123): check-in and check-out end with DND
// on, check-out also sends the name, and message-waiting follows the text count.
#include <cstdint>

#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkPanasonicKXNS : public PBXLinkBase {
public:
    static constexpr uint32_t kCodePauseMs = 2;  // before the check-in or check-out code

    using PBXLinkBase::PBXLinkBase;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;
};

}  // namespace HOSTEL
}  // namespace PELMORA
