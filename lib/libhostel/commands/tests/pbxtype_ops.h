#pragma once
// The hotel of the PBX type tests and its table of operations: every kind of hand-over to the
// PBX link (check-in and check-out of each kind, PMS updates, updates from other sources and from
// the switch, guest and room moves, wake-up calls), each with its start, its run, what it stores
// and the hand-overs it makes. Shared by the fault-free test of every type and its fault sweep.
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "libhostel/command.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/hotel_testbed.h"

namespace PBXTYPETEST {

using PELMORA::HOSTEL::CommandResponse;
using TESTSUPPORT::HotelTestbed;

// The trace module the commands run under.
constexpr int32_t kModule = 1077;

// The PBX link profiles of both tenants: type code, and for 119 the GPIN management switch.
struct Pbx {
    const char* label;
    int32_t type;
    bool gpin = false;
};

std::ostream& operator<<(std::ostream& out, const Pbx& pbx);

// Every type code the link factory knows, 119 with and without GPIN management, and 105, which
// it does not list.
extern const std::vector<Pbx> kPbxTypes;

// What a hand-over asks of the drivers (the operation pbxSendRequest calls and what decides it).
enum class Ask {
    CheckIn,             // checkIn, not part of a move, on a server whose phone codes hold the check-in code
    CheckInCodeUnknown,  // checkIn on a server whose phone codes lack the check-in code
    CheckInMove,         // checkIn, part of a move
    CheckOut,            // checkOut, not part of a move
    CheckOutMove,        // checkOut, part of a move
    Move,                // move
    Update,              // update with neither a name change nor a do-not-disturb value
    UpdateNamed,         // update with a name change or a do-not-disturb value
};

// One hand-over of an operation to the room's drivers.
struct HandOver {
    Ask ask;
    std::string room;  // the room whose GuestRoom hands it over
    bool vacant;       // that room is vacant when it is handed over
    // The command's line when the drivers decline it; "" when the command does not look at the answer.
    std::string unable;
    // Every driver that takes it writes at least one task for the room.
    bool posts = false;
    // Handed over only on these PBX types (null: on all).
    std::function<bool(const Pbx&)> sentOn = nullptr;
};

bool GuestsOneByOne(const Pbx& pbx);
bool SendsGuests(const Pbx& pbx);

// The drivers' answers: false only for a room they do not find (never here) and these cases.
bool Declines(const Pbx& pbx, const HandOver& h);

// One operation of the table: its start beyond the hotel's, the run, what the answer and the
// database hold afterwards, and the hand-overs it makes on the way.
struct Operation {
    const char* name;
    std::function<void(HotelTestbed&)> setup;
    std::function<CommandResponse(HotelTestbed&)> run;
    std::function<std::string(HotelTestbed&)> stored;
    std::vector<HandOver> handOvers;
    const char* resultText = "OK";
    // The actions of the PBX link tasks the drivers of that type write, in order (null: not looked at).
    const char* (*tasks)(int32_t type) = nullptr;
};

// The table, built once.
const std::vector<Operation>& Operations();

// The actions of the stored PBX link tasks, in stored order.
std::string Actions(HotelTestbed& bed);
bool Has(HotelTestbed& bed, const std::string& collection, const std::string& filter);

// The hotel of one PBX type: both tenants' profiles of that type, groups 7001 and 7002 listing
// 1202, which holds DID 5550101, and the message server naming the event of every wake-up call.
// restore brings the database and the phone state file back to that start, restorePhones the file.
class PbxHotel {
public:
    explicit PbxHotel(const Pbx& pbx, const HotelTestbed::Options& options = HotelTestbed::Options());

    HotelTestbed& bed() { return *bed_; }
    void restore();
    void restorePhones();

private:
    std::unique_ptr<HotelTestbed> bed_;
    std::unique_ptr<TESTSUPPORT::DatabaseSnapshot> hotel_;
    std::string phones_;
};

}  // namespace PBXTYPETEST
