#pragma once
// The occupancy randomizer: the "Randomize Occupancy" dialog's pass and the automation's pass.
#include <functional>

#include "operation_host.h"

namespace ROOMSEED {

enum class OccupancyPass { Dialog, Automation };

// The check boxes of the pass. The dialog pass reads every field from the occupancy dialog;
// the automation pass reads the main dialog's boxes (maidStatus is its "Maid status" box) and
// never records, greets or posts messages.
struct OccupancyChoices {
    bool departureDate = true;
    bool nameRecording = false;
    bool greeting = false;
    bool guestId = false;
    bool dnd = true;
    bool vip = true;
    bool maidStatus = true;
    bool voiceMessage = false;
    bool textMessage = false;
    bool group = true;
    bool arrivalDate = false;
};

// onRoom runs at every room after the progress step (the automation kills its timer 2 there).
// NotRun: the service is stopped; Finished also for an empty room list. The dialog pass closes
// its dialog unless the result is Cancelled.
RunEnd RandomizeOccupancy(OperationHost& host, OccupancyPass pass, const OccupancyChoices& choices,
                          const std::function<void()>& onRoom = {});

}  // namespace ROOMSEED
