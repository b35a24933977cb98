#pragma once
// The check-in command: check-in requests and "Activate mailbox" (type 2036). The run decides
// which kind of check-in the request is from the request and what the database holds about the
// room and the guest, performs it, and completes the frame of every command (notice, reply,
// event of kind 9, mailbox activity report).
#include <cstdint>
#include <string>

#include "dbaccess/plhostel.h"
#include "foundation/tagmessage.h"
#include "libhostel/command.h"
#include "libhostel/commandresponse.h"

namespace PELMORA {
namespace HOSTEL {

class GuestRoom;

enum CheckInMessageType : int32_t {
    MSG_ACTIVATE = 2036,
    MSG_GUEST_UPDATE = 2010,
};

// Kinds of check-in (CommandCheckIn::typeOfCheckIn_).
enum CheckInKind : int32_t {
    CHECKIN_MOVE_OCCUPIED = 0,   // move into an occupied room: nothing to do
    CHECKIN_FULL = 1,            // vacant room
    CHECKIN_SYNC = 2,            // guest-level: guest recorded in this vacant room
    CHECKIN_ADD_GUEST = 3,       // guest-level: another guest for an occupied room
    CHECKIN_UPDATE_GUEST = 4,    // guest-level: data sync of a guest of this room
    CHECKIN_MOVE_GUEST = 5,      // guest-level: move into an occupied room
    CHECKIN_MOVE_VACANT = 6,     // move into a vacant room
    CHECKIN_DUPLICATE = 7,       // occupied room checked in again
    CHECKIN_MISSED_CHECKOUT = 8, // occupied room never checked out
    CHECKIN_SHARE_MOVE = 9,      // guest-level: guest of another room shares this one
    CHECKIN_FULL_MOVE = 10,      // guest-level: guest of another room, this room vacant
    CHECKIN_MISSED_MOVE = 11,    // guest-level: guest of another room, this room occupied
};

// A title for the guest record and the room: "OBW" for titles holding "elite" or "club" (any
// case), any other text unchanged.
std::string VipTextMap(const std::string& text);

class CommandCheckIn : public Command, public RequestFields {
public:
    CommandCheckIn() = default;
    ~CommandCheckIn() override;

    CommandResponse run(PLUTIL::TagMessage& request, int32_t moduleId, int32_t serverNumber) override;

private:
    // The kind of the request, 0 to 11; target is the room the request's tag 4046 names.
    int32_t typeOfCheckIn_(const PLUTIL::TagMessage& request, const GuestRoom& target);
    // Makes the vacant room occupied; false when the room could not be saved.
    bool fullCheckIn_(GuestRoom& guestRoom, const PLUTIL::TagMessage& request,
                      const DBACCESS::PLHostel& configuration, bool deliverWelcome);

    // The kinds' steps trace under the name of the method the caller passes (run's).
    bool addGuest_(GuestRoom& guestRoom, const PLUTIL::TagMessage& request, const DBACCESS::PLHostel& configuration,
                   const char* function);
    bool updateGuest_(GuestRoom& guestRoom, const PLUTIL::TagMessage& request,
                      const DBACCESS::PLHostel& configuration, const char* function);
    bool moveGuestRecord_(GuestRoom& guestRoom, const PLUTIL::TagMessage& request, const char* function);
    bool duplicate_(GuestRoom& guestRoom, const PLUTIL::TagMessage& request, const DBACCESS::PLHostel& configuration,
                    const char* function);
    bool missedCheckOut_(GuestRoom& guestRoom, const PLUTIL::TagMessage& request,
                         const DBACCESS::PLHostel& configuration, const char* function);
    // Kind 10: a nested move from the guest's recorded room, then a nested update of this room.
    bool fullMove_(const PLUTIL::TagMessage& request, const char* function);
    // Kind 11: a nested check-out of this room, then a nested move whose response is the answer.
    bool missedMove_(const PLUTIL::TagMessage& request, CommandResponse& response, const char* function);
    bool performKind_(int32_t kind, GuestRoom& guestRoom, const PLUTIL::TagMessage& request,
                      const DBACCESS::PLHostel& configuration, CommandResponse& response, const char* function);

    // The full check-in's steps; they trace under fullCheckIn_'s name (function).
    // The daily group mailbox ("01" or "00" + date) that the room joins; empty when none.
    void joinDailyGroup_(GuestRoom& guestRoom, const std::string& number, const std::string& displayName,
                         const char* function);
    // The welcome prompt of the room's language into its mailbox through the message server.
    void deliverWelcome_(GuestRoom& guestRoom, const char* function);
    // The room's DIDs after assigning them; empty when none.
    std::string assignDids_(const PLUTIL::TagMessage& request, const DBACCESS::PLHostel& roomConfiguration,
                            const char* function);

    bool autoCreate_ = false;  // the configuration's auto-create flag of this run
};

}  // namespace HOSTEL
}  // namespace PELMORA
