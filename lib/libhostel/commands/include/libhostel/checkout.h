#pragma once
// The check-out command: check-out requests (type 2002) and "Purge mailbox" (type 2037). A
// room-level room is checked out whole; a guest-level room loses one guest (or all of them) and
// is checked out once no guest is left. A request flagged purge only clears the room and stops.
#include <cstdint>
#include <string>

#include "foundation/tagmessage.h"
#include "libhostel/command.h"
#include "libhostel/commandresponse.h"

namespace PELMORA {
namespace HOSTEL {

class GuestRoom;

enum CheckOutMessageType : int32_t {
    MSG_PURGE_MAILBOX = 2037,
};

enum CheckOutTag : int32_t {
    TAG_MSG_WAITING = 4054,   // reply: new messages that are not urgent
    TAG_PURGE_ONLY = 4066,    // flag: clear the room and do nothing else
    TAG_MSG_URGENT = 4097,    // reply: urgent messages
    TAG_MSG_TOTAL = 4104,     // reply: waiting + urgent
};

// The success reply type that also asks for the message counts.
constexpr int32_t kReplyWithCounts = 2151;
// "activity" of the report of a purge-only request.
constexpr int32_t kActivityPurge = 30;

class CommandCheckOut : public Command, public RequestFields {
public:
    CommandCheckOut() = default;
    ~CommandCheckOut() override;

    CommandResponse run(PLUTIL::TagMessage& request, int32_t moduleId, int32_t serverNumber) override;

private:
    // Returns the room to its vacant state and tells the message server; false only when the
    // room could not be saved.
    bool purge(GuestRoom& guestRoom, bool archiveNew);

    // Both trace under the name of the method the caller passes (run's).
    // Guest-level room: removes the request's guest (or every guest when none is named); true
    // when guests remain, so the room stays occupied.
    bool removeGuests_(GuestRoom& guestRoom, PLUTIL::TagMessage& request, bool guestsOneByOne, int32_t pbxType,
                       const char* function);
    // Releases the room's DIDs; the released DIDs joined by ",".
    std::string releaseDids_(const PLUTIL::TagMessage& request, bool requestBringsDids, const char* function);
};

}  // namespace HOSTEL
}  // namespace PELMORA
