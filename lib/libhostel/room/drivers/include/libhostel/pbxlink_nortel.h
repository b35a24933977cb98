#pragma once
// Driver of PBX types 104 and 118: close to the base driver, with ordered check-in and check-out
// tasks, do-not-disturb tasks without a value at both, and the class of service applied last.
#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkNortel : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;
    ~PBXLinkNortel() override = default;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;

private:
    // The name task when the name or the language changed, then the VIP task when asked for.
    void nameVipPost(const PLUTIL::TagMessage& request, DBACCESS::PBXLinkRequest& task, const Operation& op,
                     const char* function, int line) const;
};

}  // namespace HOSTEL
}  // namespace PELMORA
