#pragma once
// The move command: the occupancy of a source room (tag 4046) goes to a destination room (tag
// 4092). A destination whose hospitality server keeps guests one by one gets one guest moved;
// any other destination gets the whole room moved or copied. Both moves run nested check-ins,
// check-outs and wake-up sets; the move itself writes a report for each room, answers and raises
// an event of kind 11.
#include <cstdint>
#include <string>

#include "foundation/tagmessage.h"
#include "libhostel/command.h"
#include "libhostel/commandresponse.h"

namespace PELMORA {
namespace HOSTEL {

class GuestRoom;

// Request tags of the move beside the shared ones.
enum MoveTag : int32_t {
    TAG_COPY_ROOM = 4010,           // room move: keep the source room checked in
    TAG_DID_DIRECTION = 4051,       // DID notice: 0 taken from the room, 1 given to it
    TAG_PREVIOUS_DIDS = 4110,       // guest move: DIDs of the source room, ";"-separated
    TAG_PREVIOUS_DID_STATUS = 4114, // ... and their statuses
    TAG_MOVE_SHARE = 4184,          // guest move: the guest shares an occupied destination
};

// "activity" of the move's reports.
constexpr int32_t kActivityMove = 27;

// The "method" of a move's report for a source (differs from the check-in's table).
int32_t MoveReportMethod(int32_t source);

class CommandMove : public Command {
public:
    CommandMove() = default;
    ~CommandMove() override;

    // A successful move adds tag 4186 (the source room's hospitality server) to the request.
    CommandResponse run(PLUTIL::TagMessage& request, int32_t moduleId, int32_t serverNumber) override;

    int32_t moduleId = PLUTIL::kDefaultModule;
    int32_t serverNumber = 0;
    std::string room;         // the source room
    std::string destination;
    std::string guestId;
    int32_t source = SOURCE_SYSTEM;
    std::string user;

    // Moves nested in one another on this thread before a further one is refused. A check-in and
    // a guest move call each other without end when the guest record cannot be deleted.
    static constexpr int kMaxNesting = 4;

private:
    CommandResponse moveGuest(GuestRoom& from, GuestRoom& to, PLUTIL::TagMessage& request);
    CommandResponse moveRoom(GuestRoom& from, GuestRoom& to, PLUTIL::TagMessage& request);
    // Asks the message server to move the source room's messages to the destination.
    void messagesMove_();

    // The room information, groups, text count (when above 0) and, when asked, do-not-disturb of
    // the source room go to the destination in memory.
    void copySource_(const GuestRoom& from, GuestRoom& to, bool withDnd);
    // Tells the destination's drivers the source room's class of service and do-not-disturb.
    void roomStatusNotice_(const GuestRoom& from, GuestRoom& to);
    // After the nested check-in: the destination reloaded, the source's messages, room data and
    // do-not-disturb moved to it and saved, its drivers told, the pending wake-up calls set again.
    // Failures are traced under the calling move's name; what is not stored is noted.
    void takeOverStay_(const GuestRoom& from, GuestRoom& to, int32_t wakeupServer, const char* function);
    // Sets the source room's pending wake-up calls again in the destination.
    void wakeupsMove_(int32_t wakeupServer, const char* function);
    // Every group that lists the source room lists the destination instead. A database failure is
    // tried once more, then noted as not stored; true when handed over.
    bool groupsHandOver_(const char* function);
    // Checks a room out (type 2002, this run's server number); a failure is traced. True on success.
    bool checkOut_(const std::string& which, bool withGuest, bool partOfMove, const char* function);
    // The guest move's DID hand-over from the source room to the destination.
    void didsMove_(GuestRoom& from, GuestRoom& to, const PLUTIL::TagMessage& request, const char* function);
    // The source room after a guest left it: checked out when empty, else a new principal guest.
    void tidySource_(GuestRoom& from, bool wasOccupied, const std::string& movedGroup, const char* function);

    // The loaded mailboxes' numbers, when digits only: what may name a folder or a file section.
    std::string sourceNumber_;
    std::string destinationNumber_;
};

}  // namespace HOSTEL
}  // namespace PELMORA
