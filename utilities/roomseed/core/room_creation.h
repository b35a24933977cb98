#pragma once
// Room mailboxes, floor groups and distribution lists of one tenant.
#include <cstdint>
#include <string>

#include "operation_host.h"

namespace ROOMSEED {

struct CreateRoomsInput {
    std::string tenantName;  // the selected tenant list entry (never "None")
    int32_t floors = 0;
    int32_t roomsPerFloor = 0;
    std::string mailboxPrefix;
    std::string extensionPrefix;
    bool createGroups = false;
    bool createDistributionLists = false;
};

// Finished: the dialog selects "None" again and disables Create.
RunEnd CreateRooms(OperationHost& host, const CreateRoomsInput& input);

// True only when the mailbox did not exist and was written now.
bool CreateGroupMailbox(const std::string& number, const std::string& name, const std::string& tenantId);
bool CreateDistributionListMailbox(const std::string& number, const std::string& name,
                                   const std::string& tenantId);

}  // namespace ROOMSEED
