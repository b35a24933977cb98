#pragma once
// Test emergency-call alerts from occupied rooms.
#include <string>

#include "operation_host.h"

namespace ROOMSEED {

void SendEmergencyAlert(const std::string& callerExtension, const std::string& callerName,
                        const std::string& operatorMailbox, const std::string& operatorExtension);
// "Post random emergency alerts": at most two alerts a run.
RunEnd PostRandomAlerts(OperationHost& host);

}  // namespace ROOMSEED
