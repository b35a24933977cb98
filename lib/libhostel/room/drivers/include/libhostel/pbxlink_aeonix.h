#pragma once
// Driver of PBX type 101: room state as one combined update task, the class of service as a
// restriction task of its own marked do-not-disturb, and room moves.
#include <cstdint>
#include <string>

#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkAeonix : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;
    ~PBXLinkAeonix() override = default;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool move(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;
};

}  // namespace HOSTEL
}  // namespace PELMORA
