#pragma once
// Room numbers of -create: the prefix, then the tenant's ordinal, the floor and the room, each in
// decimal without padding, so two rooms can make one number (floor 1 room 10 and floor 11 room 0).
#include <cstdint>

namespace LODGEFEED {

// The tenant, floor and room parts of one number.
struct RoomParts {
    int64_t tenant = 0;
    int64_t floor = 0;
    int64_t room = 0;
};

// Whether tenants 1..tenants, floors 1..floors and rooms lowest..bound-1 (lowest >= 0) make one
// number twice. When they do: later is the first room, in the order of making (tenant, then
// floor, then room, each ascending), whose number an earlier room already made, and earlier the
// first room that made it. Worked out on the digits of the ranges, never by listing the numbers,
// so any range costs the same small time and memory.
bool FirstRoomNumberCollision(int32_t tenants, int32_t floors, int32_t lowest, int32_t bound, RoomParts& earlier,
                              RoomParts& later);

}  // namespace LODGEFEED
