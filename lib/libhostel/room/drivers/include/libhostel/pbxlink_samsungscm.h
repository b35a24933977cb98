#pragma once
// Driver of PBX type 127: ordered check-in and check-out tasks, do-not-disturb on at both, one
// DID task per direct-dial number of the room (handed back to the operator extension at
// check-out), one name task for any change of the room's state, and status queries.
#include <cstdint>
#include <string>

#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class PBXLinkSamsungSCM : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;
    ~PBXLinkSamsungSCM() override = default;

    bool checkIn(const PLUTIL::TagMessage& request) override;
    bool checkOut(const PLUTIL::TagMessage& request) override;
    bool move(const PLUTIL::TagMessage& request) override;
    bool update(const PLUTIL::TagMessage& request) override;
    bool query(uint32_t queryType, const std::string& room) override;

private:
    // Who a DID goes to: the room, or the operator extension of the room's tenant.
    enum class DIDTarget { Room, Operator, ByAssignFlag };

    // One DID task (22) per DID of tag 4017, in ascending text order; empty pieces are skipped.
    // A DID for the operator whose extension the database failed to give is not posted (a store
    // failure).
    void didsPost(DBACCESS::PBXLinkRequest& task, const PLUTIL::TagMessage& request, const GuestRoom& guestRoom,
                  DIDTarget target, const char* what, bool subjectDid, const char* function, int line) const;
};

}  // namespace HOSTEL
}  // namespace PELMORA
