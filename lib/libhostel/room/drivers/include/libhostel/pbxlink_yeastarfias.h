#pragma once
// The driver of the Yeastar switches on their FIAS link (PBX type 137): check-in and check-out
// outside a move, the move task, and name and DND updates.
#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkYeastarFIAS : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool move(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;
};

}  // namespace HOSTEL
}  // namespace PELMORA
