#pragma once
// Pieces shared by the room's group operations and the group helpers.
#include <string>
#include <vector>

#include "dbaccess/plgroup.h"
#include "dbaccess/plmailbox.h"
#include "foundation/tracelog.h"
#include "hostellog.h"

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

// A room as a member of a group of rooms.
inline DBACCESS::PLMember RoomMember(const std::string& room) {
    DBACCESS::PLMember member;
    member.definition = room;
    member.type.Set(DBACCESS::kRoomMemberType, true);
    return member;
}

// What reading a group found out.
enum class GroupRead {
    Found,
    Missing,     // no such group
    Unreadable,  // the database failed: nobody knows its members
};

// Reads the group of that number. A group that could not be read is traced as a database error
// under the caller's name and line; a caller must then write nothing to it.
inline GroupRead ReadGroup(DBACCESS::PLGroup& group, const std::string& number, const char* function, int line) {
    std::string error;
    group.Read(number, error);
    switch (group.lastRead) {
        case DBACCESS::ReadOutcome::Found: return GroupRead::Found;
        case DBACCESS::ReadOutcome::Missing: return GroupRead::Missing;
        case DBACCESS::ReadOutcome::Failed: break;
    }
    LogDBError(function, line, "Group " + number + " could not be read: " + (error.empty() ? "Unable to connect" : error));
    return GroupRead::Unreadable;
}

// The collection of the group records.
inline const char* GroupCollection() { return "group"; }
// The collection of the mailboxes.
inline const char* MailboxCollection() { return "mailbox"; }

}  // namespace roomgroups
}  // namespace HOSTEL
}  // namespace PELMORA
