#pragma once
// Driver of PBX type 119: one task per operation, carrying the class of service and the guest id.
// With GPIN management on for the profile, a room move is one move task and the check-out,
// check-in and update of that move are not sent; with it off, moves are refused.
#include <cstdint>
#include <memory>
#include <string>

#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkAlcatelOXE : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;
    ~PBXLinkAlcatelOXE() override = default;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool move(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;

private:
    // The room of a request, looked up; null when not found (logged). skipped: the request belongs
    // to a move that the GPIN-managed switch already handled (the operation's notice is logged).
    std::unique_ptr<GuestRoom> roomOutsideMove(const PLUTIL::TagMessage& request, const char* operation, bool& skipped,
                                               const char* function, int line) const;
};

}  // namespace HOSTEL
}  // namespace PELMORA
