#pragma once
// Mitel switches: the check-in or check-out task first at priority 50, the name task after it at 20;
// restrictions through the base driver.
#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkMitel : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;
};

}  // namespace HOSTEL
}  // namespace PELMORA
