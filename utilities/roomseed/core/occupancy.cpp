// placeholder: replaced by the occupancy randomizer
#include "occupancy.h"
namespace ROOMSEED {
RunEnd RandomizeOccupancy(OperationHost&, OccupancyPass, const OccupancyChoices&, const std::function<void()>&) {
    return RunEnd::NotRun;
}
}  // namespace ROOMSEED
