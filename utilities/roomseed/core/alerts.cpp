// placeholder: replaced by the alert sender
#include "alerts.h"
namespace ROOMSEED {
void SendEmergencyAlert(const std::string&, const std::string&, const std::string&, const std::string&) {}
RunEnd PostRandomAlerts(OperationHost&) { return RunEnd::NotRun; }
}  // namespace ROOMSEED
