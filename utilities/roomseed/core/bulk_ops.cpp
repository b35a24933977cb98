// placeholder: replaced by the bulk operations
#include "bulk_ops.h"
namespace ROOMSEED {
RunEnd CheckInAll(OperationHost&) { return RunEnd::NotRun; }
RunEnd CheckOutAll(OperationHost&) { return RunEnd::NotRun; }
RunEnd RandomizeMaidStatus(OperationHost&, bool) { return RunEnd::NotRun; }
RunEnd CancelAllWakeups(OperationHost&) { return RunEnd::NotRun; }
RunEnd RandomizeWakeupCalls(OperationHost&) { return RunEnd::NotRun; }
RunEnd PostRandomInventory(OperationHost&) { return RunEnd::NotRun; }
RunEnd PostRandomMessages(OperationHost&) { return RunEnd::NotRun; }
RunEnd PostRandomTextMessages(OperationHost&) { return RunEnd::NotRun; }
}  // namespace ROOMSEED
