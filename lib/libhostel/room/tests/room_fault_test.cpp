// The room layer with its database commands failing one at a time (a server error), or the
// connection closed from one of them on: groups keep their members, pool mailboxes stay where
// they are, no group mailbox is scheduled for deletion, and nothing is thrown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver_harness.h"
#include "libhostel/guestroom.h"
#include "libhostel/linkfactory.h"
#include "libhostel/pbxlinkbase.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::MSG_UPDATE;

namespace {

// The driver harness with the group ids' tenant set to delete emptied PMS groups after 30 minutes.
class RoomFaultTest : public ROOMTEST::DriverHarness {
protected:
    void SetUp() override {
        DriverHarness::SetUp();
        Replace("tenant", "t1", R"({"_id": "t1", "name": "Harbour", "pmsid": 1, "profileid": "p1",
                                    "profilereplicants": ["p2"], "overrides": {"group_delete": "30"}})");
    }
};

// One request carrying every tag a driver reads, so that each operation goes through all its
// steps: names, class of service, do-not-disturb, VIP, message waiting, maid status, DIDs.
PLUTIL::TagMessage FullRequest(int32_t type) {
    PLUTIL::TagMessage request(type);
    request.SetString(TAG_ROOM, "7101");
    request.SetString(TAG_DESTINATION, "7102");
    request.SetString(TAG_PROFILE_ID, "p1");
    request.SetString(TAG_NAME_CHANGED, "1");
    request.SetString(TAG_COS, "2");
    request.SetString(TAG_DND, "1");
    request.SetString(TAG_VIP, "1");
    request.SetString(TAG_MWI, "1");
    request.SetString(TAG_MAID_STATUS, "3");
    request.SetString(TAG_LANGUAGE, "2");
    request.SetString(TAG_DIDS, "300,301");
    return request;
}

// Every entry point of every driver class, and the room constructor behind them, with their
// database commands failing: nothing is thrown. The base driver, whose steps every driver shares,
// and the room constructor fail at each of their commands in turn; the other drivers at the
// middle command of each operation. A run on a closed connection costs the client's
// half-second reconnection wait: only the base driver's restriction and update and the
// construction of an existing room have one each.
TEST_F(RoomFaultTest, DriversAndRoomsThrowNothingWhenTheDatabaseFails) {
    struct Entry {
        const char* name;
        std::function<bool(PBXLinkBase&)> call;
    };
    const std::vector<Entry> entries = {
        {"checkIn", [](PBXLinkBase& d) { return d.checkIn(FullRequest(MSG_CHECK_IN)); }},
        {"checkOut", [](PBXLinkBase& d) { return d.checkOut(FullRequest(MSG_CHECK_OUT)); }},
        {"move", [](PBXLinkBase& d) { return d.move(FullRequest(MSG_MOVE)); }},
        {"update", [](PBXLinkBase& d) { return d.update(FullRequest(MSG_UPDATE)); }},
        {"query", [](PBXLinkBase& d) { return d.query(1, "7101"); }},
        {"restrictionSet", [](PBXLinkBase& d) { return d.restrictionSet("7101", "p1", "2"); }},
    };
    // One PBX type code per driver class.
    const std::vector<int32_t> codes = {102, 100, 101, 104, 108, 111, 112, 119, 120, 123,
                                        124, 125, 126, 127, 130, 133, 134, 136, 137};
    LinkAPIFactory factory;
    for (int32_t code : codes) {
        const std::shared_ptr<PBXLinkBase> driver = factory.create(code, kLogId);
        ASSERT_TRUE(driver);
        for (const Entry& e : entries) {
            SCOPED_TRACE(std::to_string(code) + " " + e.name);
            FaultRuns runs;
            runs.errors = code == 102 ? INT64_MAX : 1;
            runs.closed = code == 102 && (e.name == std::string("update") || e.name == std::string("restrictionSet"));
            SweepFaults([&] { ClearTasks(); }, [&] { e.call(*driver); }, [](const Fault&) {}, runs);
        }
    }

    // The room: read, or created for its server's tenant; a room that was not written is not found,
    // nor one whose tenant or hospitality configuration the database did not give.
    struct RoomCase {
        const char* room;
        int32_t server;
        bool create;
    };
    FaultRuns once;
    for (const RoomCase& c : std::vector<RoomCase>{{"7101", 0, false}, {"7990", 3, true}}) {
        SCOPED_TRACE(c.room);
        once.closed = c.create ? 0 : 1;
        std::unique_ptr<GuestRoom> guestRoom;
        SweepFaults([&] { Delete("mailbox", R"({"_id": "7990"})"); },
                    [&] { guestRoom = std::make_unique<GuestRoom>(c.room, kLogId, c.server, c.create); },
                    [&](const Fault& fault) {
                        if (!c.create) {
                            // A room whose tenant or settings were not read is not used as a room
                            // of another server or of another kind of PMS.
                            if (fault.command < 0) {
                                EXPECT_TRUE(guestRoom->found);
                            }
                            if (!guestRoom->found) return;
                            EXPECT_EQ(guestRoom->serverNumber, 1);
                            EXPECT_TRUE(guestRoom->guestPMS);
                            return;
                        }
                        const auto stored = StoredMailbox(c.room);
                        if (fault.command < 0) {
                            EXPECT_TRUE(guestRoom->found);
                        }
                        if (!guestRoom->found) return;
                        ASSERT_FALSE(stored.isNull());
                        EXPECT_EQ(FieldText(stored, "type"), "5");
                        EXPECT_EQ(FieldText(stored, "tenantid"), "tauto");
                    },
                    once);
    }
}

// For each command of each group operation failing in turn (a server error, or the connection
// closed from it on): nothing is thrown, no group loses a member the operation does not remove,
// a pool mailbox whose group may still have members is neither handed out nor handed back, and no
// group is written empty (its "PMS Created" mailbox would be scheduled for deletion).
TEST_F(RoomFaultTest, GroupOperationsHoldWhenTheDatabaseFails) {
    const std::string pms = R"(, "description": "PMS Created")";
    const std::string pool = R"(, "assign_how": 1, "directory": false)";
    struct Case {
        const char* name;
        std::function<void()> ground;  // group mailboxes and groups
        std::function<void(GuestRoom&)> operation;
        std::map<std::string, std::vector<std::string>> kept;  // group -> members it keeps
        std::map<std::string, std::string> names;              // pool mailbox -> first name it keeps
    };
    const std::vector<Case> cases = {
        {"a room joins a group that has members",
         [&] {
             GroupMailbox("800", pms);
             Group("800", {"7101", "7102"});
         },
         [](GuestRoom& room) {
             std::string mailbox;
             room.groupAdd(mailbox, "800");
         },
         {{"800", {"7101", "7102"}}},
         {}},
        {"the pool hands out only a mailbox whose group is empty",
         [&] {
             GroupMailbox("820", pool + R"(, "name": {"first_display": "Group 820"})");
             Group("820", {"7102"});
             GroupMailbox("821", pool + pms + R"(, "name": {"first_display": "Group 821"})");
         },
         [](GuestRoom& room) {
             std::string mailbox;
             room.groupAdd(mailbox, "Jones");
         },
         {{"820", {"7102"}}},
         {{"820", "Group 820"}}},
        {"a group mailbox found by name gets its group with the room in it",
         [&] { GroupMailbox("810", pms + R"(, "name": {"first_display": "Smith", "lc_first": "smith"})"); },
         [](GuestRoom& room) {
             std::string mailbox;
             room.groupAdd(mailbox, "Smith");
         },
         {},
         {}},
        {"a pool mailbox whose group has members is not handed back",
         [&] {
             GroupMailbox("861", pool + pms + R"(, "name": {"first_display": "Jones"})");
             Group("861", {"7101"});
         },
         [](GuestRoom& room) { EXPECT_FALSE(room.checkIfLastMember("861")); },
         {{"861", {"7101"}}},
         {{"861", "Jones"}}},
        {"leaving every group hands back only the emptied pool mailbox",
         [&] {
             GroupMailbox("861", pool + pms + R"(, "name": {"first_display": "Jones"})");
             Group("861", {"7103", "7101"});
             GroupMailbox("862", pool + R"(, "name": {"first_display": "Berg"})");
             Group("862", {"7103"});
         },
         [](GuestRoom& room) { EXPECT_TRUE(room.groupRemove("", "")); },
         {{"861", {"7101"}}},
         {{"861", "Jones"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<GuestRoom> room;
        auto prepare = [&] {
            Delete("mailbox", R"({"type": 6})");
            DeleteAll("group");
            DeleteAll("tasksmailbox");
            c.ground();
            room = std::make_unique<GuestRoom>("7103", kLogId, 1, false);
            ASSERT_TRUE(room->found);
        };
        auto check = [&](const Fault& fault) {
            SCOPED_TRACE(fault.Name());
            for (const auto& group : c.kept) {
                const std::vector<std::string> members = Members(group.first);
                for (const std::string& member : group.second)
                    EXPECT_NE(std::find(members.begin(), members.end(), member), members.end())
                        << "group " << group.first << " lost " << member;
            }
            for (const auto& name : c.names)
                EXPECT_EQ(FieldText(StoredMailbox(name.first), "name.first_display"), name.second) << name.first;
            EXPECT_TRUE(Stored("tasksmailbox").empty()) << "a group mailbox was scheduled for deletion";
        };
        SweepFaults(prepare, [&] { c.operation(*room); }, check, FaultRuns());
    }
}

}  // namespace
