#pragma once
// lodgefeed's test-data operations. Each runs to its end on the calling thread, prints its
// progress on standard output and keeps nothing afterwards; every random choice comes from
// std::rand, which Run seeds once.
#include <cstdint>
#include <string>

#include "foundation/options.h"

namespace LODGEFEED {

// Module ids handed to the commands.
constexpr int32_t kCheckInModule = 1077;  // check-ins and their do-not-disturb updates
constexpr int32_t kWakeupModule = 1064;   // wake-up calls; also the process default module
constexpr int32_t kStatusModule = -1;     // check-outs and maid status
// The activity display of the alert's callout channel.
constexpr int32_t kActivityModule = 1061;

// The folder of the random guest name database ("guestgen.sdb"); "c:\oem\" until -dbpath.
std::string& NameDatabaseFolder();

// Request senders. CheckInRoom is true when the check-in command reported success.
bool CheckInRoom(const std::string& room, const std::string& firstName, const std::string& lastName, bool vip,
                 bool dnd, bool withGuestId, bool withDeparture, int32_t textCount, const std::string& group,
                 bool withArrival, int32_t language);
void CheckOutRoom(const std::string& room);
void SetMaidCode(const std::string& room, int32_t maidCode);

// Over every room mailbox.
void CheckOutAllRooms();
void CheckInAllRooms();
void RandomizeRooms();
// Wake-up calls for some occupied rooms within the window (minutes); 0 (and -1) puts them 1 to
// 3 days ahead.
void CreateWakeupCalls(int32_t windowMinutes);

// Emergency-call alerts from occupied rooms: at most two.
void PostEmergencyCalls();
// location: 0 "Tower Two", 1 "Tower One", 2 "Main Hotel", 3 "Beach Resort".
void PostEmergencyCall(const std::string& extension, const std::string& callerName, int32_t location);

// Room mailboxes for every tenant but "Staff" (options FLOORS, MIN, MAX, PREFIX). False when the
// options are refused (a line says why) and nothing was made.
bool CreateRooms(const OptionMap& options);
// Random inventory charges for some occupied rooms.
void PostInventoryCharges();
void PostRoomInventory(const std::string& room, const std::string& guest);

// The program: usage text, then the operations the options name. The exit code: 0; 1 when the
// database could not be reached (the run stopped there) or a room was not changed as meant (a
// line names it); 2 when a wake-up window or the -create options are refused (nothing ran).
int Run(int argc, const char* const* argv);

}  // namespace LODGEFEED
