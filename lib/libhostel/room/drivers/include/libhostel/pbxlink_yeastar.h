#pragma once
// The driver of the Yeastar switches (PBX type 136): one combined task per request, the class of
// service kept in the room and the phone state file instead of posted, and the profile of the
// room's tenant when the request names none.
#include <string>

#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkYeastar : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;

    // The same as update: the message type tells the check-in. Without the server's hospitality
    // configuration (the database failed it) nothing is recorded or posted.
    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;

    // A value made only of digits must be a "pbxvalue" of the phone codes; any other is taken.
    static bool restrictionAccepted(const DBACCESS::PLHostel& hostel, const std::string& value);
};

}  // namespace HOSTEL
}  // namespace PELMORA
