#pragma once
// roomseed's module id: of its trace log, of the requests it runs and of the alerts it posts.
#include <cstdint>

namespace ROOMSEED {

constexpr int32_t kRoomseedModule = 1077;

}  // namespace ROOMSEED
