#pragma once
// Pieces shared by the room's group operations and the group helpers.
#include <string>

#include "dbaccess/plgroup.h"

namespace PELMORA {
namespace HOSTEL {
namespace roomgroups {

// A group that was not read (type -1) becomes the new group of rooms of that number; true when
// it was new. Nothing is written.
inline bool MakeNewGroup(DBACCESS::PLGroup& group, const std::string& number) {
    if (group.type.value != -1) return false;
    group.groupId = number;
    group.type.readOnly = false;
    group.type.Set(DBACCESS::kRoomGroupType, true);
    group.type.readOnly = true;
    return true;
}

// The collection of the group records.
inline const char* GroupCollection() { return "group"; }
// The collection of the mailboxes.
inline const char* MailboxCollection() { return "mailbox"; }

}  // namespace roomgroups
}  // namespace HOSTEL
}  // namespace PELMORA
