#pragma once
// The requests the command senders build, apart from running them.
#include <cstdint>
#include <string>

#include "foundation/tagmessage.h"
#include "foundation/tagtextmessage.h"
#include "module_id.h"

namespace ROOMSEED {

// The source of roomseed's requests ("testapp").
constexpr uint32_t kSourceTestApp = 10;

// Adds tag 4002 = "RoomSeed".
void SetSource(PLUTIL::TagMessage& message);

struct CheckInRequest {
    std::string room;
    std::string firstName;
    std::string lastName;
    bool vip = false;
    bool setGuestId = false;
    bool setDepartureDate = false;
    int32_t textCount = 0;
    std::string group;
    bool setArrivalDate = false;
    int32_t language = 0;
};

// Type 0: 4046, 4002, 4027, 4041, 4103, 4087, 4081, 4040, then 4029 when the group is set, the
// guest id (4031, after a 10 ms pause) with 4079 = 1, arrival 4004 and departure 4016.
PLUTIL::TagTextMessage BuildCheckIn(const CheckInRequest& in);
// Type 2035 with do-not-disturb on.
PLUTIL::TagMessage BuildDndOn(const std::string& room);
// Type 2002: 4046, 4002, 4031 the trimmed sponsor, 4081, then a second 4031 (the guest id, else
// the sponsor when there is one).
PLUTIL::TagMessage BuildCheckOut(const std::string& room, const std::string& sponsor, const std::string& guestId);
// Type 2035 with the maid code (4044) or the text count (4087).
PLUTIL::TagMessage BuildMaidStatus(const std::string& room, int32_t code);
PLUTIL::TagMessage BuildTextCount(const std::string& room, int32_t count);
// Type 2057: 4046, 4032 the call id, 4002, 4081.
PLUTIL::TagTextMessage BuildWakeupCancel(const std::string& room, const std::string& callId);
// Type 2056: 4046, 4070 recurs, 4002 the name, 4014 the date and 4089 the hour and minute of a
// 12-digit time, 4081.
PLUTIL::TagTextMessage BuildWakeupSet(const std::string& room, bool recurs, const std::string& name,
                                      const std::string& time12);

}  // namespace ROOMSEED
