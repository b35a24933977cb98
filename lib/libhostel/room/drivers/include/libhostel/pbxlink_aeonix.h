#pragma once
// Driver of PBX type 101: room state as one combined update task, the class of service as a
// restriction task of its own marked do-not-disturb, and room moves.
#include <cstdint>
#include <string>

#include "libhostel/pbxlink_switchsteps.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkAeonix : public PBXLinkSwitchSteps {
public:
    using PBXLinkSwitchSteps::PBXLinkSwitchSteps;
    ~PBXLinkAeonix() override = default;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool move(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;

private:
    // The restriction task of a check-in or check-out: "dnd" on, "group" the stay code when it
    // counts; a posted code is recorded in the phone state file.
    void stayRestrictionPost(DBACCESS::PBXLinkRequest& task, const std::string& profileId, const std::string& room,
                             int32_t server, StayCode which, const char* function, int line) const;
};

}  // namespace HOSTEL
}  // namespace PELMORA
