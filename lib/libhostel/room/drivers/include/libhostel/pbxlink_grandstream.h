#pragma once
// The driver of the Grandstream switches (PBX type 130): check-in also inside a move, the
// check-out code before the check-out, a single move task, and a name task on every update.
#include <string>

#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkGrandstream : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool move(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;
    bool restrictionSet(const std::string& room, const std::string& profileId, const std::string& value) override;
};

}  // namespace HOSTEL
}  // namespace PELMORA
