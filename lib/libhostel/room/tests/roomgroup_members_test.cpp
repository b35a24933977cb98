// A room's group operations decide on the stored members as the group record reads them: an entry
// naming the room, however it is stored, is the room listed; everything else stays as stored.
#include <string>
#include <vector>

#include "dbaccess/plgroup.h"
#include "driver_harness.h"
#include "foundation/tracelog.h"
#include "libhostel/guestroom.h"
#include "libhostel/roomhelpers.h"
#include "testsupport/msgserver_peer.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::RoomDb;

namespace {

class RoomGroupMembersTest : public ROOMTEST::RoomPeerDb {
protected:
    // Group 880 stored with these members (JSON), its mailbox beside it.
    void OddGroup(const std::string& members) {
        DeleteAll("group");
        Delete("mailbox", R"({"_id": "880"})");
        GroupMailbox("880");
        Insert("group", R"({"_id": "880", "type": 6, "members": )" + members + "}");
    }
    std::string StoredGroup(const std::string& id) {
        const auto groups = Stored("group", R"({"_id": ")" + id + R"("})");
        return groups.empty() ? std::string() : groups[0]->toString();
    }
    // The stored group's members, as the group 880 written with these members (JSON) would hold them.
    std::string Written(const std::string& members) {
        Insert("group", R"({"_id": "written", "type": 6, "members": )" + members + "}");
        const std::string text = StoredGroup("written");
        Delete("group", R"({"_id": "written"})");
        return text;
    }
};

}  // namespace

// A room listed already, in a form the group record does not list or stored as a number, joins as
// it is: no failure, not listed twice, the group as stored.
TEST_F(RoomGroupMembersTest, ARoomListedInAnyFormJoinsTheGroupAsItIs) {
    GuestRoom room("7103", kLogId, 1, false);
    ASSERT_TRUE(room.found);
    for (const char* members : {R"([{"definition": "7103"}, {"definition": "7101", "type": 0}])",
                                R"([{"definition": "7103", "type": "x"}])", R"([{"definition": 7103, "type": 0}])",
                                R"([5, {"definition": " 7103\t", "type": 2}])"}) {
        SCOPED_TRACE(members);
        OddGroup(members);
        const std::string before = StoredGroup("880");
        std::string mailbox;
        GroupJoin outcome = GroupJoin::DatabaseFailed;
        EXPECT_EQ(room.groupAdd(mailbox, "880", &outcome), "880");
        EXPECT_EQ(outcome, GroupJoin::Joined);
        EXPECT_EQ(StoredGroup("880"), before);
    }
    EXPECT_EQ(TraceNow().find("Unable to add 7103 to Group 880"), std::string::npos) << TraceNow();
}

// A room leaving a group is taken out however the group stores it; the other entries stay.
TEST_F(RoomGroupMembersTest, ARoomLeavesAGroupHoweverItIsStored) {
    GuestRoom room("7103", kLogId, 1, false);
    ASSERT_TRUE(room.found);
    struct Case {
        const char* members;
        const char* after;
    };
    const Case cases[] = {
        {R"([{"definition": 7103, "type": 0}, {"definition": "7101", "type": 0}])",
         R"([{"definition": "7101", "type": 0}])"},
        {R"([" 7103 ", {"definition": "7103"}, {"definition": "7103\t", "type": 1}, 5])", R"([" 7103 ", 5])"},
    };
    for (const Case& c : cases) {
        // Leaving that group, and leaving every group (a check-out), which finds the groups first.
        for (const bool every : {false, true}) {
            SCOPED_TRACE(std::string(c.members) + (every ? ", every group" : ", group 880"));
            OddGroup(c.members);
            EXPECT_TRUE(every ? room.groupRemove("", "") : room.groupRemove("880", "880"));
            const std::string expected = Written(c.after);
            std::string now = StoredGroup("880");
            EXPECT_EQ(now.substr(now.find("members")), expected.substr(expected.find("members")));
        }
    }
}

// A room handed over to another: the entry naming it takes the new number at its place with its
// type, whatever characters it was stored with; a second entry naming it goes.
TEST_F(RoomGroupMembersTest, AHandOverReplacesTheRoomHoweverItIsStored) {
    OddGroup(R"([{"definition": "7103\t", "type": 3, "note": "vip"}, {"definition": "7103", "type": 1},
                 {"definition": "7101", "type": 0}])");
    bool failed = true;
    EXPECT_EQ(ReplaceMemberInGroups("7103", "7104", "group", &failed), 1u);
    EXPECT_FALSE(failed);
    const std::string expected =
        Written(R"([{"definition": "7104", "type": 3, "note": "vip"}, {"definition": "7101", "type": 0}])");
    const std::string now = StoredGroup("880");
    EXPECT_EQ(now.substr(now.find("members")), expected.substr(expected.find("members")));
}

// A group whose members are no list cannot be decoded: a join names it and leaves it as stored,
// and the pool passes over its mailbox to a free one without a database failure.
TEST_F(RoomGroupMembersTest, AGroupWhoseMembersAreNoListIsLeftAsStored) {
    GuestRoom room("7103", kLogId, 1, false);
    ASSERT_TRUE(room.found);
    OddGroup(R"("x")");
    const std::string before = StoredGroup("880");
    std::string mailbox;
    GroupJoin joined = GroupJoin::Joined;
    room.groupAdd(mailbox, "880", &joined);
    EXPECT_EQ(joined, GroupJoin::Undecodable);
    EXPECT_EQ(StoredGroup("880"), before);
    EXPECT_TRUE(Traced("Group 880 cannot be decoded; left as it is.")) << TraceNow();

    GroupMailbox("821", R"(, "assign_how": 1, "directory": true, "name": {"first_display": "Group 821"})");
    GroupMailbox("822", R"(, "assign_how": 1, "directory": true, "name": {"first_display": "Group 822"})");
    Insert("group", R"({"_id": "821", "type": 6, "members": {"definition": "7101", "type": 0}})");
    const std::string pooled = StoredGroup("821");
    GroupJoin outcome = GroupJoin::DatabaseFailed;
    mailbox.clear();
    EXPECT_EQ(ValidateGroupID(mailbox, "Jones", "t1", kLogId, "7103", &outcome), "822");
    EXPECT_EQ(outcome, GroupJoin::Joined);
    EXPECT_EQ(Members("822"), (std::vector<std::string>{"7103"}));
    EXPECT_EQ(StoredGroup("821"), pooled);
    EXPECT_EQ(FieldText(StoredMailbox("821"), "name.first_display"), "Group 821");
}
