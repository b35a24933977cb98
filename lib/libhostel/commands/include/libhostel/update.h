#pragma once
// The update of a room that is no check-in, check-out or move: names, VIP, language, dates,
// groups, passcode, text count, maid status, do-not-disturb, phone restriction, custom data and
// guest DIDs. Requests from the PMS, from the switch and from anywhere else take their own path.
#include <cstdint>
#include <string>

#include "foundation/tagmessage.h"
#include "libhostel/checkin.h"  // MSG_GUEST_UPDATE
#include "libhostel/command.h"
#include "libhostel/commandresponse.h"

namespace PELMORA {
namespace HOSTEL {

class GuestRoom;

// Request tags of the update beside the shared ones.
enum UpdateTag : int32_t {
    TAG_GROUP_LEAVE = 4030,   // group to leave; "*" all groups
    TAG_MAID_EXTRA = 4045,    // passed on in the maid-status notice
    TAG_PBX_TYPE = 4122,      // PBX type of the switch link reporting the change
};

enum UpdateMessageType : int32_t {
    MSG_BLOCK_ROOM = 2000,    // room-to-room blocking
    MSG_CLEAR_NAME = 2003,
    MSG_PHONE_STATUS = 2028,  // phone class of service and do-not-disturb
    MSG_ROOM_STATUS = 2035,
    MSG_MAID_STATUS = 2071,
};

class CommandUpdate : public Command, public RequestFields {
public:
    CommandUpdate() = default;
    ~CommandUpdate() override = default;

    // Source 5 (or none from a hospitality server): the PMS path; 8 and 9: the switch; else other.
    CommandResponse run(PLUTIL::TagMessage& request, int32_t moduleId, int32_t serverNumber) override;

    virtual CommandResponse UpdateFromPBX(PLUTIL::TagMessage& request);
    virtual CommandResponse UpdateFromPMS(PLUTIL::TagMessage& request);
    virtual CommandResponse UpdateFromOther(PLUTIL::TagMessage& request);

    // Do-not-disturb as a class of service says it: 0-2 off, 5-7 on, else dnd unchanged.
    static int32_t DndFromCos(const std::string& cos, int32_t dnd);

private:
    // What one path changed, for the tail.
    struct Outcome {
        std::string text;         // the activity text
        bool maidApplied = false;
        std::string restriction;  // tag 4006 as given
        int32_t dnd = -1;         // settled do-not-disturb; -1 none
        int32_t protocol = 0;     // PMS protocol of the configuration the reply follows
        int32_t reportSource = -1;  // source whose method the report takes
        bool notify = false;      // send the status notices
    };

    // The guest part of a PMS or other-source update; true when the drivers must hear of it.
    // A guest record that could not be read is left alone and sets guestUnreadable_.
    bool guestUpdate_(const PLUTIL::TagMessage& request, GuestRoom& room, std::string& text);
    bool guestUnreadable_ = false;

    // The twin PMS and other-source paths.
    CommandResponse updateRoom_(PLUTIL::TagMessage& request, bool fromPMS, const char* function);

    // A room the database failed to load answers "Database error" instead.
    void notFound_(const PLUTIL::TagMessage& request, CommandResponse& response, const GuestRoom& guestRoom) const;
    // The tail after the save: report, notices, finished line, reply, 4186, event; or the failure.
    void finish_(PLUTIL::TagMessage& request, CommandResponse& response, GuestRoom& guestRoom,
                 const Outcome& outcome, const char* function);
    // Maid-status and phone notices to the room's hospitality server; cos is the room's class of
    // service for the phone notice.
    void notifyStatus_(const PLUTIL::TagMessage& request, GuestRoom& guestRoom, const Outcome& outcome,
                       const std::string& cos, const char* function);
    // Lamp by the text count: on for a count, off when nothing new waits; unknown counts leave it.
    void lamp_(GuestRoom& guestRoom, int32_t textCount) const;
};

}  // namespace HOSTEL
}  // namespace PELMORA
