// placeholder: replaced by room creation
#include "room_creation.h"
namespace ROOMSEED {
RunEnd CreateRooms(OperationHost&, const CreateRoomsInput&) { return RunEnd::NotRun; }
bool CreateGroupMailbox(const std::string&, const std::string&, const std::string&) { return false; }
bool CreateDistributionListMailbox(const std::string&, const std::string&, const std::string&) { return false; }
}  // namespace ROOMSEED
