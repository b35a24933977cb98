// A hotel for one tenant: room mailboxes per floor from the guest template, a group per floor
// with random members, and distribution lists of all rooms and of each floor.
#include "room_creation.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <map>
#include <vector>

#include "dbaccess/pladdress.h"
#include "dbaccess/plgroup.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/pltenant.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "room_frame.h"

namespace ROOMSEED {

namespace {

const char kGuestTemplate[] = "guest.mbx.json";

std::string Pad(int32_t n, int32_t width) {
    std::string text = std::to_string(n);
    if (static_cast<int32_t>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width - text.size()), '0');
    return text;
}

bool DigitsOnly(const std::string& text) { return text.find_first_not_of("0123456789") == std::string::npos; }

std::size_t DigitCount(int32_t n) { return std::to_string(n).size(); }

// The highest number of one kind as a report shows it: whole up to 64 digits, else its start.
std::string ShownNumber(const std::string& head, std::size_t padTo, const std::string& tail) {
    constexpr std::size_t kShown = 64;
    const std::size_t fill = padTo > tail.size() ? padTo - tail.size() : 0;
    if (head.size() + fill + tail.size() <= kShown) return head + std::string(fill, '0') + tail;
    std::string start = head + std::string(std::min(fill, kShown), '0') + tail;
    return start.substr(0, kShown) + "...";
}


// failure: why the mailbox or its group record could not be read or written (empty when it
// simply exists). A mailbox that could not be read is left alone: writing it anew would replace
// one that exists, and its group's members with none.
bool CreateCollectionMailbox(const std::string& number, const std::string& name, const std::string& tenantId,
                             int32_t type, const char* cosName, std::string& failure) {
    failure.clear();
    {
        DBACCESS::PLMailbox existing;
        std::string error;
        const RoomState state = ReadRoom(number, existing, error);
        if (state == RoomState::Failed) {
            failure = error;
            return false;
        }
        if (!existing.number.value.empty()) return false;
    }
    DBACCESS::PLMailbox mailbox;
    if (mailbox.Create(number, type) != DBACCESS::DB_OK) return false;
    mailbox.name.first_display = name;
    mailbox.tenantid = tenantId;
    mailbox.description = std::string();
    mailbox.cosname = std::string(cosName);
    mailbox.sdafile = std::string("standard");
    std::string error;
    if (mailbox.Write(error) != DBACCESS::DB_OK) {
        failure = error.empty() ? "Mailbox " + number + " could not be written" : error;
        return false;
    }
    if (!number.empty()) {
        DBACCESS::PLGroup group;
        group.groupId = number;
        group.type.Set(3);
        // Inserted only: a group another run made meanwhile keeps the members it got since.
        const int inserted = group.Insert(error);
        if (inserted != DBACCESS::DB_OK && inserted != DBACCESS::DB_ENTRY_REFUSED) {
            failure = error.empty() ? "Group " + number + " could not be written" : error;
            return false;
        }
    }
    return true;
}

DBACCESS::PLMember RoomMember(const std::string& number) {
    DBACCESS::PLMember member;
    member.definition = number;
    member.type.Set(DBACCESS::kRoomMemberType);
    return member;
}

// The numbers of one hotel.
struct Numbering {
    std::string prefix;
    std::string extensionPrefix;
    int32_t width = 0;

    std::string Room(int32_t floor, int32_t room) const { return prefix + std::to_string(floor) + Pad(room, width); }
    std::string RoomId(int32_t floor, int32_t room) const {
        return prefix + std::to_string(floor) + "-" + Pad(room, width);
    }
    std::string Extension(int32_t floor, int32_t room) const {
        return extensionPrefix + std::to_string(floor) + Pad(room, width);
    }
    std::string Group(int32_t floor) const { return "9" + prefix + Pad(floor, 2); }
    std::string AllRoomsList() const { return "8" + prefix + "00"; }
    std::string FloorList(int32_t floor) const { return "8" + prefix + Pad(floor, 2); }
};

// The room's step under its lock: read, and made from the template unless it exists.
void CreateLockedRoom(RoomLoop& loop, const Numbering& numbers, int32_t floor, int32_t room, const std::string& number,
                      const std::string& tenantId) {
    DBACCESS::PLMailbox existing;
    std::string error;
    const RoomState state = ReadRoom(number, existing, error);
    if (state != RoomState::Failed && !existing.number.value.empty()) {
        loop.Status("Found " + number);
        return;
    }
    if (state == RoomState::Failed) {
        loop.Status("Error creating " + number + " " + error);
        loop.Fail(error);
        return;
    }
    DBACCESS::PLMailbox mailbox;
    if (mailbox.CreateFromTemplate(number, kGuestTemplate) < 0) {
        error = std::string("Cannot create the mailbox from the template ") + kGuestTemplate;
        loop.Status("Error creating " + number + " " + error);
        loop.Fail(error);
        return;
    }
    const std::string roomId = numbers.RoomId(floor, room);
    const std::string extension = numbers.Extension(floor, room);
    mailbox.number = roomId;
    mailbox.type.Set(DBACCESS::MAILBOX_TYPE_ROOM);
    mailbox.name.first_display = std::string("Room");
    mailbox.tenantid = tenantId;
    mailbox.description = std::string();
    mailbox.room.roomid = roomId;
    mailbox.extension.Clear();
    mailbox.extension.Add(DBACCESS::PLAddress(extension));
    mailbox.mwi.Clear();
    mailbox.mwi.Add(DBACCESS::PLAddress(extension));
    if (mailbox.Write(error) == DBACCESS::DB_OK) {
        loop.Status("Created " + number + " as " + mailbox.name.FirstLast());
    } else {
        loop.Status("Error creating " + number + " " + error);
        loop.Fail(error);
    }
}

void CreateRoom(RoomLoop& loop, const Numbering& numbers, int32_t floor, int32_t room, const std::string& tenantId) {
    const std::string number = numbers.Room(floor, room);
    WithRoomLocked(loop, number, [&] { CreateLockedRoom(loop, numbers, floor, room, number, tenantId); });
}

// CreateCollectionMailbox for a room's step: a mailbox or group that could not be read or
// written fails the room.
bool MadeCollection(RoomLoop& loop, const std::string& number, const std::string& name, const std::string& tenantId,
                    int32_t type, const char* cosName) {
    std::string error;
    const bool made = CreateCollectionMailbox(number, name, tenantId, type, cosName, error);
    if (!error.empty()) loop.Fail(error);
    return made;
}

using GroupRead = DBACCESS::ReadOutcome;

// The group record. One the database could not give, or that cannot be decoded, fails the room
// and is Failed: nothing is written over it.
GroupRead ReadGroup(RoomLoop& loop, const std::string& number, DBACCESS::PLGroup& group) {
    std::string error;
    GroupRead read = ReadRecord(
        group, [&](std::string& e) { return group.Read(number, e); }, "Group " + number + " could not be read", error);
    if (read == GroupRead::Missing && group.undecodable) {
        error = "Group " + number + " cannot be decoded: " + group.lastError;
        read = GroupRead::Failed;
    }
    if (read == GroupRead::Failed) loop.Fail(error);
    return read;
}

// Adds one member on the database, beside what other writers add meanwhile. A member listed
// already is no failure; any other refusal or failure fails the room. False when it failed.
bool AddGroupMember(RoomLoop& loop, DBACCESS::PLGroup& group, const std::string& number, const std::string& member) {
    std::string error;
    const int result = group.AddMember(RoomMember(member), error);
    if (result == DBACCESS::DB_OK || result == DBACCESS::DB_ENTRY_REFUSED) return true;
    if (error.empty()) error = "Unable to add " + member + " to group " + number;
    loop.Fail(error);
    return false;
}

void FillFloorGroup(RoomLoop& loop, const Numbering& numbers, int32_t floor, int32_t rooms, const std::string& tenantId) {
    const std::string groupNumber = numbers.Group(floor);
    loop.Status("Creating group " + groupNumber);
    if (!MadeCollection(loop, groupNumber, "Group " + groupNumber, tenantId, DBACCESS::MAILBOX_TYPE_GROUP, "group"))
        return;
    DBACCESS::PLGroup group;
    if (ReadGroup(loop, groupNumber, group) != GroupRead::Found) return;
    for (int32_t j = 1; j <= rooms; ++j) {
        if (std::rand() % 6 != 3) continue;
        const std::string member = numbers.Room(floor, j);
        loop.Status("Adding " + member + " to " + groupNumber);
        if (!AddGroupMember(loop, group, groupNumber, member)) return;
    }
}

// A list whose record is missing gets one with these members; when another run inserted it
// meanwhile, they are added to that one.
bool InsertOrAdd(RoomLoop& loop, DBACCESS::PLGroup& list, const std::string& number,
                 const std::vector<std::string>& members) {
    list.groupId = number;
    list.members.clear();
    for (const std::string& member : members) list.members.Add(RoomMember(member));
    std::string error;
    const int inserted = list.Insert(error);
    if (inserted == DBACCESS::DB_OK) return true;
    if (inserted != DBACCESS::DB_ENTRY_REFUSED) {
        loop.Fail(error.empty() ? "Group " + number + " could not be written" : error);
        return false;
    }
    for (const std::string& member : members)
        if (!AddGroupMember(loop, list, number, member)) return false;
    return true;
}

void FillDistributionLists(RoomLoop& loop, const Numbering& numbers, int32_t floor, int32_t rooms,
                           const std::string& tenantId) {
    const std::string allNumber = numbers.AllRoomsList();
    if (floor == 1) {
        loop.Status("Creating distribution list " + allNumber);
        MadeCollection(loop, allNumber, "All Rooms", tenantId, DBACCESS::MAILBOX_TYPE_LIST, "standard");
    }
    const std::string floorNumber = numbers.FloorList(floor);
    loop.Status("Creating distribution list " + floorNumber);
    if (!MadeCollection(loop, floorNumber, "Floor " + std::to_string(floor), tenantId, DBACCESS::MAILBOX_TYPE_LIST,
                        "standard"))
        return;
    // Either list that the database could not give, or that cannot be decoded, is not written.
    DBACCESS::PLGroup floorList;
    const GroupRead floorRead = ReadGroup(loop, floorNumber, floorList);
    if (floorRead == GroupRead::Failed) return;
    if (floorRead == GroupRead::Missing) {
        InsertOrAdd(loop, floorList, floorNumber, {});
        return;
    }
    DBACCESS::PLGroup allRooms;
    const GroupRead allRead = ReadGroup(loop, allNumber, allRooms);
    std::vector<std::string> members;
    // A list that failed an add takes no more members on this pass; the other goes on.
    bool floorFailed = false;
    bool allFailed = allRead != GroupRead::Found;
    for (int32_t j = 1; j <= rooms; ++j) {
        const std::string member = numbers.Room(floor, j);
        members.push_back(member);
        loop.Status("Adding " + member + " to " + floorNumber);
        if (!floorFailed) floorFailed = !AddGroupMember(loop, floorList, floorNumber, member);
        if (!allFailed) allFailed = !AddGroupMember(loop, allRooms, allNumber, member);
    }
    if (allRead == GroupRead::Missing) InsertOrAdd(loop, allRooms, allNumber, members);
}

}  // namespace

bool CreateGroupMailbox(const std::string& number, const std::string& name, const std::string& tenantId) {
    std::string failure;
    return CreateCollectionMailbox(number, name, tenantId, DBACCESS::MAILBOX_TYPE_GROUP, "group", failure);
}

bool CreateDistributionListMailbox(const std::string& number, const std::string& name, const std::string& tenantId) {
    std::string failure;
    return CreateCollectionMailbox(number, name, tenantId, DBACCESS::MAILBOX_TYPE_LIST, "standard", failure);
}

RunEnd CreateRooms(OperationHost& host, const CreateRoomsInput& input) {
    if (!host.ServiceRunning() || input.tenantName.empty()) return RunEnd::NotRun;
    const std::string caption = "Creating rooms if they don't exists.";
    // The prefix starts mailbox numbers, which are digits only.
    if (!DigitsOnly(input.mailboxPrefix)) {
        host.Report("The mailbox prefix may hold digits only: " + Printable(input.mailboxPrefix));
        return RunEnd::NotRun;
    }
    // Every number must fit a mailbox number; a longer one would be stored cut, under another
    // room's number. Worked out from the lengths: the floor count is also the room part's width.
    if (input.floors > 0 && input.roomsPerFloor > 0) {
        const std::size_t prefix = input.mailboxPrefix.size();
        const std::size_t floorDigits = DigitCount(input.floors);
        const std::size_t roomWidth = std::max<std::size_t>(static_cast<std::size_t>(input.floors),
                                                            DigitCount(input.roomsPerFloor));
        const std::size_t collectionDigits = 1 + prefix + std::max<std::size_t>(2, floorDigits);
        std::string tooLong;
        if (prefix + floorDigits + roomWidth > DBACCESS::kMaxMailboxDigits)
            tooLong = "Room numbers would be longer than 20 digits (" +
                      ShownNumber(input.mailboxPrefix + std::to_string(input.floors), roomWidth,
                                  std::to_string(input.roomsPerFloor)) + ")";
        else if (input.createGroups && collectionDigits > DBACCESS::kMaxMailboxDigits)
            tooLong = "Group numbers would be longer than 20 digits (" +
                      ShownNumber("9" + input.mailboxPrefix, 2, std::to_string(input.floors)) + ")";
        else if (input.createDistributionLists && collectionDigits > DBACCESS::kMaxMailboxDigits)
            tooLong = "Distribution list numbers would be longer than 20 digits (" +
                      ShownNumber("8" + input.mailboxPrefix, 2, std::to_string(input.floors)) + ")";
        if (!tooLong.empty()) {
            host.Report(tooLong + "; no rooms are made.");
            return RunEnd::NotRun;
        }
    }
    Numbering numbers;
    numbers.prefix = input.mailboxPrefix;
    numbers.extensionPrefix = input.extensionPrefix;
    numbers.width = input.floors;

    std::map<std::string, std::string> tenants;
    std::string error;
    if (DBACCESS::ReadTenants("tenant", tenants, &error) == DBACCESS::ReadOutcome::Failed) {
        // Rooms made now would belong to no tenant.
        LogDBError(PL_FUNC, __LINE__, error);
        host.Report(caption + ": the tenants could not be read; " + ShownError(error));
        return RunEnd::NotRun;
    }
    std::string tenantId;
    for (const auto& tenant : tenants) {
        if (tenant.second != input.tenantName) continue;
        tenantId = tenant.first;
        break;
    }

    RoomLoop loop(host, caption);
    loop.Start(input.floors > 0 && input.roomsPerFloor > 0
                   ? static_cast<int32_t>(static_cast<int64_t>(input.floors) * input.roomsPerFloor % 65536)
                   : 0);
    bool cancelled = false;
    for (int32_t floor = 1; floor <= input.floors && !cancelled; ++floor) {
        for (int32_t room = 1; room <= input.roomsPerFloor; ++room) {
            if (!loop.Next()) {
                cancelled = true;
                break;
            }
            try {
                CreateRoom(loop, numbers, floor, room, tenantId);
                if (input.createGroups) FillFloorGroup(loop, numbers, floor, input.roomsPerFloor, tenantId);
                if (input.createDistributionLists)
                    FillDistributionLists(loop, numbers, floor, input.roomsPerFloor, tenantId);
            } catch (const std::exception& e) {
                loop.Fail(e, PL_FUNC, __LINE__);
            }
        }
    }
    return loop.Finish();
}

}  // namespace ROOMSEED
