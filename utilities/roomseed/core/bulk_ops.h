#pragma once
// The bulk room operations of the main dialog's buttons and of the automation timer: each runs
// over every room mailbox inside its own progress window.
#include "operation_host.h"

namespace ROOMSEED {

RunEnd CheckInAll(OperationHost& host);
RunEnd CheckOutAll(OperationHost& host);  // asks "Include checked out rooms?" itself
RunEnd RandomizeMaidStatus(OperationHost& host, bool includeCheckedOut);
RunEnd CancelAllWakeups(OperationHost& host);
RunEnd RandomizeWakeupCalls(OperationHost& host);
RunEnd PostRandomInventory(OperationHost& host);
RunEnd PostRandomMessages(OperationHost& host);
RunEnd PostRandomTextMessages(OperationHost& host);

}  // namespace ROOMSEED
