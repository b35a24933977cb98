// placeholder: replaced by the senders
#include "senders.h"
namespace ROOMSEED {
bool SendCheckIn(const std::string&, const std::string&, const std::string&, bool, bool, bool, bool, int32_t,
                 const std::string&, bool, int32_t) { return false; }
void SendCheckOut(const std::string&, const std::string&) {}
void SendMaidStatus(const std::string&, int32_t) {}
void SetTextMessageCount(const std::string&, int32_t) {}
void SendWakeupCancel(const std::string&, const std::string&) {}
}  // namespace ROOMSEED
