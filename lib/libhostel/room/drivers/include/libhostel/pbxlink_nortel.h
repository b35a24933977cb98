#pragma once
// Driver of PBX types 104 and 118: close to the base driver, with ordered check-in and check-out
// tasks, do-not-disturb tasks without a value at both, and the class of service applied last.
#include "libhostel/pbxlink_switchsteps.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkNortel : public PBXLinkSwitchSteps {
public:
    using PBXLinkSwitchSteps::PBXLinkSwitchSteps;
    ~PBXLinkNortel() override = default;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;
};

}  // namespace HOSTEL
}  // namespace PELMORA
