// The group operations of a guest room.
#include <algorithm>
#include <exception>

#include <Poco/String.h>

#include "dbaccess/grouppool.h"
#include "dbaccess/plgroup.h"
#include "dbaccess/plhostel.h"
#include "dbaccess/plmailbox.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "hostellog.h"
#include "libhostel/guestroom.h"
#include "libhostel/roomhelpers.h"
#include "roomgroupdetail.h"

namespace PELMORA {
namespace HOSTEL {

using DBACCESS::PLGroup;
using hostellog::Printable;
using hostellog::WriteError;
using roomgroups::RoomMember;

namespace {

// Blanks, digits and ASCII letters: the group ids a room lists.
bool IsListableGroupId(const std::string& groupId) {
    return !groupId.empty() && std::all_of(groupId.begin(), groupId.end(), [](unsigned char c) {
        return c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

}  // namespace

std::string GuestRoom::groupAdd(std::string& groupMailbox, const std::string& groupId, GroupJoin* outcome) {
    if (IsListableGroupId(groupId)) {
        if (mailbox.room.groupid.values.count(groupId) == 0) mailbox.room.groupid.Add(groupId);
        dirty = true;
    }
    GroupJoin found = GroupJoin::UnusableId;
    bool listed = false;
    ValidateGroupID(groupMailbox, groupId, tenantIdGet(), logId, room, &found, &listed);
    if (groupMailbox.empty()) {
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Group ID [%s] cannot be used.", PL_FUNC, __LINE__,
                  Printable(groupId).c_str());
        if (outcome) *outcome = found;
        return groupMailbox;
    }
    if (groupMailbox != groupId)
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Group ID [%s] is assigned to group mailbox %s.", PL_FUNC,
                  __LINE__, Printable(groupId).c_str(), groupMailbox.c_str());
    // The room is added on its own (a missing group is written with it as its first member), so
    // that runs joining rooms at the same time keep each other's. A room listed already, under
    // any member type, stays as it is listed. A group that could not be read, or whose stored
    // document cannot be decoded, is not written.
    PLGroup group;
    group.groupId = groupMailbox;
    std::string error;
    // A mailbox taken or joined by name has its group stored listing the room already.
    const int added = listed ? DBACCESS::DB_OK : group.AddMember(RoomMember(room), error);
    if (added == DBACCESS::DB_OK || added == DBACCESS::DB_ENTRY_REFUSED) {
        if (outcome) *outcome = GroupJoin::Joined;
        MsgQueueCopy(room, groupMailbox);
        return groupMailbox;
    }
    if (added == DBACCESS::DB_INVALID)
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Group %s cannot be decoded; left as it is.", PL_FUNC, __LINE__,
                  groupMailbox.c_str());
    if (group.ReadFailed()) error = "Could not read group from database";
    TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Unable to add %s to Group %s; Error: %s.", PL_FUNC, __LINE__,
              Printable(room).c_str(), groupMailbox.c_str(), WriteError(error).c_str());
    // Not stored: the group mailbox is known, so the id itself is usable.
    if (outcome) *outcome = added == DBACCESS::DB_INVALID ? GroupJoin::Undecodable : GroupJoin::DatabaseFailed;
    return groupMailbox;
}

bool GuestRoom::groupRemove(const std::string& groupId, const std::string& listGroupId) {
    if (groupId.empty()) {
        bool failed = false;
        DBACCESS::MemberRemoval removal;
        DBACCESS::RemoveMemberFromGroups(room, roomgroups::GroupCollection(), &failed, &removal);
        if (failed)
            TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Error removing %s from its groups: the database failed.",
                      PL_FUNC, __LINE__, Printable(room).c_str());
        mailbox.room.groupid.values.clear();
        mailbox.room.groupid.modified = true;
        dirty = true;
        // A group this run's write left with members is not handed back by it.
        for (const auto& id : removal.found)
            if (removal.keptMembers.count(id) == 0) checkIfLastMember(id, removal.emptied.count(id) != 0);
        return !failed;
    }
    if (!listGroupId.empty()) {
        if (mailbox.room.groupid.values.erase(listGroupId) != 0) mailbox.room.groupid.modified = true;
        dirty = true;
    }
    bool lookupFailed = false;
    const std::string groupMailbox = FindGroupMailbox(groupId, &lookupFailed);
    if (lookupFailed) {
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Error removing %s from Group %s: the group could not be looked up.",
                  PL_FUNC, __LINE__, Printable(room).c_str(), Printable(groupId).c_str());
        return false;
    }
    if (groupMailbox.empty()) {
        TraceLogF(logId, 2, "%s(%d) Unable to find group %s to remove member %s", PL_FUNC, __LINE__,
                  Printable(groupId).c_str(), Printable(room).c_str());
        return true;
    }
    PLGroup group;
    group.groupId = groupMailbox;
    std::string error;
    // The room alone is taken out, so that members others add meanwhile stay.
    const int result = group.RemoveMember(room, error);
    if (result == DBACCESS::DB_OK) return true;
    if (result == DBACCESS::DB_INVALID)
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Group %s cannot be decoded; left as it is.", PL_FUNC, __LINE__,
                  groupMailbox.c_str());
    if (result == DBACCESS::DB_ENTRY_REFUSED || result == DBACCESS::DB_INVALID || group.ReadFailed()) {
        TraceLogF(logId, PLUTIL::kTraceError,
                  "%s(%d) Error removing %s from Group %s: Could not read group from database.", PL_FUNC, __LINE__,
                  Printable(room).c_str(), groupMailbox.c_str());
        // No group lists the room; one the database did not give may still list it.
        return !group.ReadFailed();
    }
    TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Error removing %s from Group %s: Could not write change to group",
              PL_FUNC, __LINE__, Printable(room).c_str(), groupMailbox.c_str());
    return false;
}

unsigned ReplaceMemberInGroups(const std::string& oldMember, const std::string& newMember,
                               const std::string& collection, bool* failed) {
    unsigned written = 0;
    if (failed) *failed = false;
    if (Poco::trim(newMember).empty()) return written;
    DBACCESS::GroupIdSet ids;
    if (DBACCESS::ReadGroupsWithMember(oldMember, collection, ids) == DBACCESS::ReadOutcome::Failed) {
        LogDBError(PL_FUNC, __LINE__, "The groups of " + Printable(oldMember) + " could not be read");
        if (failed) *failed = true;
        return written;
    }
    for (const auto& id : ids) {
        PLGroup group;
        group.collection = collection;
        group.groupId = id;
        std::string error;
        // In one update each, where the member is still so stored; a group the database did not
        // give is traced and left as it is, and so is one that cannot be decoded.
        const int result = group.ReplaceMember(oldMember, newMember, error);
        if (result == DBACCESS::DB_OK) {
            ++written;
        } else if (result != DBACCESS::DB_ENTRY_REFUSED && result != DBACCESS::DB_INVALID) {
            if (failed) *failed = true;
            TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Unable to replace %s by %s in Group %s; Error: %s.",
                      PL_FUNC, __LINE__, Printable(oldMember).c_str(), Printable(newMember).c_str(), id.c_str(),
                      WriteError(error).c_str());
        }
    }
    return written;
}

bool GuestRoom::checkIfLastMember(const std::string& groupMailbox, bool emptied) {
    DBACCESS::PLMailbox group;
    // The mailbox as stored: a pool mailbox.
    const auto readPoolMailbox = [&] {
        std::string error;
        try {
            const int result = group.Read(groupMailbox, error);
            if (group.ReadFailed())
                LogDBError(PL_FUNC, __LINE__, "Group mailbox " + Printable(groupMailbox) + " could not be read");
            if (result != DBACCESS::DB_OK) return false;
        } catch (const std::exception& e) {
            LogDBError(PL_FUNC, __LINE__, WriteError(DBACCESS::ExceptionText(e)));
            return false;
        }
        return group.type.value == DBACCESS::MAILBOX_TYPE_GROUP && group.assign_how.value == 1;
    };
    // Its group as stored: empty. A group that could not be read may still have members: the
    // mailbox stays out of the pool.
    PLGroup members;
    const auto groupEmpty = [&] {
        const roomgroups::GroupRead read = roomgroups::ReadGroup(members, groupMailbox, PL_FUNC, __LINE__);
        return read != roomgroups::GroupRead::Unreadable && !members.undecodable && !members.HasMembers();
    };
    // A group that keeps members is left without taking the lease; one this run's write emptied is
    // read again only under it.
    if (!readPoolMailbox() || (!emptied && !groupEmpty())) return false;
    // Back to the pool, for the tenant its server's configuration names: a configuration the
    // database did not give leaves it out of the pool rather than hand it to another tenant.
    DBACCESS::PLHostel hostel;
    hostellog::ReadHostel(hostel, serverNumber, logId, PL_FUNC, __LINE__);
    if (hostel.ReadFailed()) {
        LogDBError(PL_FUNC, __LINE__, "Group mailbox " + groupMailbox + " not handed back: the hospitality "
                   "configuration of server " + std::to_string(serverNumber) + " could not be read");
        return false;
    }
    // Nor does a configuration that cannot be decoded: its defaults would name no tenant.
    if (hostel.undecodable) {
        TraceLogF(logId, PLUTIL::kTraceError,
                  "%s(%d) Group mailbox %s not handed back: the hospitality configuration of server %d cannot be "
                  "decoded; left as it is.",
                  PL_FUNC, __LINE__, groupMailbox.c_str(), serverNumber);
        return false;
    }
    // Decided under the lease of its tenant's pool, on its members as they are then, so that a take
    // or a join by name of other runs comes wholly before or after it.
    const std::string tenantId = group.tenantid.value;
    const DBACCESS::GroupPoolLease lease(tenantId);
    if (!lease.held()) {
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Group mailbox %s not handed back: the group pool of tenant %s is "
                  "not free (%s).", PL_FUNC, __LINE__, groupMailbox.c_str(), Printable(tenantId).c_str(),
                  WriteError(lease.why()).c_str());
        return false;
    }
    // Joined by other runs meanwhile.
    if (!groupEmpty()) return false;
    // Written only while the mailbox is as read: a run whose lease was taken over meanwhile hands
    // back nothing that another run has joined or taken since.
    std::string error;
    bool matched = false;
    const auto handBack = [&] {
        group.name.first_display = "Group " + groupMailbox;
        group.last_assigned = "";
        group.directory.Set(true, true);
        group.tenantid = hostel.pmsLink.overrides.autocreatetenant.value;
        group.fence = &lease;
        return lease.lost() ? DBACCESS::DB_OK : group.WriteAsRead(matched, error);
    };
    // As read before the lease, which it mostly still is; else as it is under the lease.
    int result = handBack();
    if (result == DBACCESS::DB_OK && !matched && !lease.lost() && !group.fencedOut) {
        // Handed back or joined by other runs meanwhile.
        if (!readPoolMailbox() || group.tenantid.value != tenantId || !groupEmpty()) return false;
        result = handBack();
    }
    if (result != DBACCESS::DB_OK) {
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Error saving group %s:  %s", PL_FUNC, __LINE__,
                  groupMailbox.c_str(), WriteError(error).c_str());
    } else if (!matched) {
        TraceLogF(logId, PLUTIL::kTraceError, "%s(%d) Group mailbox %s not handed back: %s.", PL_FUNC, __LINE__,
                  groupMailbox.c_str(),
                  lease.lost()      ? "the group pool lease was taken over by another run"
                  : group.fencedOut ? "the group pool lease had ended when the write reached the database"
                                    : "it changed since it was read");
        return false;
    }
    return true;
}

}  // namespace HOSTEL
}  // namespace PELMORA
