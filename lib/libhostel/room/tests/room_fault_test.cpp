// The room layer with its database commands failing one at a time (a server error), or the
// connection closed from one of them on: groups keep their members, pool mailboxes stay where
// they are, no group mailbox is scheduled for deletion, and nothing is thrown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbaccess/plgroup.h"
#include "driver_harness.h"
#include "libhostel/guestroom.h"
#include "libhostel/linkfactory.h"
#include "libhostel/pbxlinkbase.h"
#include "libhostel/phonecos.h"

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
    // No group mailbox, group, mailbox task or pool lease but those the case's ground lays; room 7103 of
    // server 1 loaded again.
    void groundGroups(const std::function<void()>& ground, std::unique_ptr<GuestRoom>& room) {
        Delete("mailbox", R"({"type": 6})");
        DeleteAll("group");
        DeleteAll("tasksmailbox");
        DeleteAll("grouppool");
        ground();
        room = std::make_unique<GuestRoom>("7103", kLogId, 1, false);
        ASSERT_TRUE(room->found);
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

// Every entry point of every driver class, with their database commands failing: nothing is
// thrown, and an entry that says no store failure has answered as the fault-free run (a decline
// only where that one declines) and stored the same tasks and room record. Every driver fails at
// each of its commands in turn. A run on a closed connection costs the client's half-second
// reconnection wait: only the base driver's restriction and update, whose steps the other drivers
// share, have one each.
TEST_F(RoomFaultTest, DriversStoreAllOrSayTheyFailedWhenTheDatabaseFails) {
    struct Entry {
        const char* name;
        std::function<bool(PBXLinkBase&)> call;
    };
    const std::vector<Entry> entries = {
        {"checkIn", [](PBXLinkBase& d) { return d.checkIn(FullRequest(MSG_CHECK_IN)); }},
        {"checkOut", [](PBXLinkBase& d) { return d.checkOut(FullRequest(MSG_CHECK_OUT)); }},
        {"move", [](PBXLinkBase& d) { return d.move(FullRequest(MSG_MOVE)); }},
        {"update", [](PBXLinkBase& d) { return d.update(FullRequest(MSG_UPDATE)); }},
        {"update of DND alone",
         [](PBXLinkBase& d) {
             PLUTIL::TagMessage request(MSG_UPDATE);
             request.SetString(TAG_ROOM, "7101");
             request.SetString(TAG_PROFILE_ID, "p1");
             request.SetString(TAG_DND, "1");
             return d.update(request);
         }},
        {"query", [](PBXLinkBase& d) { return d.query(1, "7101"); }},
        {"restrictionSet", [](PBXLinkBase& d) { return d.restrictionSet("7101", "p1", "2"); }},
    };
    // The operator reached through an operator mailbox and GPIN management on for the switches
    // that read it; each run has an older class of service of 7101 in the phone state file.
    Replace("tenant", "t1", R"({"_id": "t1", "name": "Harbour", "pmsid": 1, "profileid": "p1",
                                "profilereplicants": ["p2"], "overrides": {"group_delete": "30"},
                                "oextension": "7000", "omailbox": "7200"})");
    Replace("mailbox", "7200", R"({"_id": "7200", "type": 0, "tenantid": "t1",
                                  "extension": [{"definition": "7009", "pos": 0}]})");
    Replace("profile", "p1", R"({"_id": "p1", "name": "Main PBX", "pbxid": 102,
                                 "pbxlink": {"override": {"gpinenabled": true}}})");
    // One PBX type code per driver class.
    const std::vector<int32_t> codes = {102, 100, 101, 104, 108, 111, 112, 119, 120, 123,
                                        124, 125, 126, 127, 130, 133, 134, 136, 137};
    const TESTSUPPORT::DatabaseSnapshot start = TESTSUPPORT::DatabaseSnapshot::Take(server->address());
    // What a run stored: its tasks and the rooms' restriction fields.
    auto storedNow = [&] {
        std::vector<std::string> stored = Tasks();
        for (const char* room : {"7101", "7102"})
            stored.push_back(std::string(room) + " restrict=" + FieldText(StoredMailbox(room), "room.restrict"));
        return stored;
    };
    LinkAPIFactory factory;
    for (int32_t code : codes) {
        const std::shared_ptr<PBXLinkBase> driver = factory.create(code, kLogId);
        ASSERT_TRUE(driver);
        for (const Entry& e : entries) {
            SCOPED_TRACE(std::to_string(code) + " " + e.name);
            FaultRuns runs;
            runs.closed = code == 102 && (e.name == std::string("update") || e.name == std::string("restrictionSet"));
            bool answered = false;
            bool answeredFaultFree = false;
            std::vector<std::string> faultFree;
            SweepFaults(
                [&] {
                    start.restore(server->address());
                    PhoneCollection().stateSet("7101", "3");
                    ClearTasks();
                },
                [&] {
                    driver->storeFailureClear();
                    answered = e.call(*driver);
                },
                [&](const Fault& fault) {
                    if (fault.command < 0) {
                        EXPECT_FALSE(driver->storeFailed());
                        faultFree = storedNow();
                        answeredFaultFree = answered;
                        return;
                    }
                    if (driver->storeFailed()) return;  // the failure is said
                    // A decline is one only where the fault-free run declines too.
                    EXPECT_EQ(answered, answeredFaultFree) << "a failed step answered as a decline or a success";
                    EXPECT_EQ(storedNow(), faultFree) << "success answered over what was not stored";
                },
                runs);
        }
    }
}

// A room of a tenant with PBX profiles, one whose profile has no switch, and one created for its
// server's tenant, with each command of loading it failing in turn: the room is found with its
// links, server and PMS kind as without the fault, or it is not found and its load is marked
// failed. A room created under the fault is the room asked for, of the server's tenant.
TEST_F(RoomFaultTest, LoadingARoomFindsItWhole_OrSaysTheLoadFailed) {
    struct RoomCase {
        const char* room;
        int32_t server;
        bool create;
        std::vector<std::string> links;
        int32_t serverAfter;
        bool guestPMS;
    };
    const std::vector<RoomCase> cases = {
        {"7101", 0, false, {"p1", "p2"}, 1, true},
        {"7101", 1, false, {"p1", "p2"}, 1, true},
        {"7301", 0, false, {}, 2, false},
        {"7990", 3, true, {"p1"}, 3, false},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.room);
        FaultRuns runs;
        runs.closed = c.create ? 0 : 1;
        std::unique_ptr<GuestRoom> guestRoom;
        SweepFaults([&] { Delete("mailbox", R"({"_id": "7990"})"); },
                    [&] { guestRoom = std::make_unique<GuestRoom>(c.room, kLogId, c.server, c.create); },
                    [&](const Fault& fault) {
                        if (fault.command < 0) {
                            EXPECT_TRUE(guestRoom->found);
                            EXPECT_FALSE(guestRoom->loadFailed);
                        }
                        if (c.create) {
                            const auto stored = StoredMailbox(c.room);
                            if (!stored.isNull()) {
                                EXPECT_EQ(FieldText(stored, "type"), "5");
                                EXPECT_EQ(FieldText(stored, "tenantid"), "tauto");
                            }
                            EXPECT_EQ(Stored("mailbox", R"({"tenantid": "tauto"})").size(), stored.isNull() ? 0u : 1u);
                            if (guestRoom->found) EXPECT_FALSE(stored.isNull());
                        }
                        if (!guestRoom->found) {
                            EXPECT_TRUE(guestRoom->loadFailed) << "a room that exists was taken for a missing one";
                            EXPECT_TRUE(guestRoom->links.empty());
                            return;
                        }
                        EXPECT_FALSE(guestRoom->loadFailed);
                        std::vector<std::string> links;
                        for (const auto& l : guestRoom->links) links.push_back(l.first);
                        EXPECT_EQ(links, c.links);
                        EXPECT_EQ(guestRoom->serverNumber, c.serverAfter);
                        EXPECT_EQ(guestRoom->guestPMS, c.guestPMS);
                    },
                    runs);
    }
}

// A request handed to a room's drivers with each of its commands failing in turn: pbxStoreFailed
// tells it, or every task of the fault-free run is stored.
TEST_F(RoomFaultTest, SendingToTheDriversTellsAStoreFailureUnlessEveryTaskIsStored) {
    const std::vector<std::pair<const char*, int32_t>> requests = {
        {"check-in", MSG_CHECK_IN}, {"check-out", MSG_CHECK_OUT}, {"update", MSG_UPDATE}};
    for (const auto& [name, type] : requests) {
        SCOPED_TRACE(name);
        GuestRoom room("7101", kLogId, 0, false);
        ASSERT_TRUE(room.found);
        ASSERT_EQ(room.links.size(), 2u);
        bool answered = false;
        std::vector<std::string> faultFree;
        FaultRuns runs;
        runs.closed = 1;
        SweepFaults([&] { ClearTasks(); },
                    [&] {
                        PLUTIL::TagMessage request = FullRequest(type);
                        answered = room.pbxSendRequest(request) && !room.pbxStoreFailed();
                    },
                    [&](const Fault& fault) {
                        if (fault.command < 0) {
                            EXPECT_TRUE(answered);
                            faultFree = Tasks();
                            EXPECT_FALSE(faultFree.empty());
                            return;
                        }
                        if (answered) EXPECT_EQ(Tasks(), faultFree) << "success answered over a task not stored";
                    },
                    runs);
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
        std::map<std::string, std::string> stores;             // what the fault-free run stores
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
         {},
         {{"group 800", "7101 7102 7103 "}}},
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
         {{"820", "Group 820"}},
         {{"group 821", "7103 "}, {"mailbox 821", "Jones directory=false tenant=t1"}}},
        {"a group mailbox found by name gets its group with the room in it",
         [&] { GroupMailbox("810", pms + R"(, "name": {"first_display": "Smith", "lc_first": "smith"})"); },
         [](GuestRoom& room) {
             std::string mailbox;
             room.groupAdd(mailbox, "Smith");
         },
         {},
         {},
         {{"group 810", "7103 "}, {"mailbox 810", "Smith directory=false tenant=t1"}}},
        {"a pool mailbox whose group has members is not handed back",
         [&] {
             GroupMailbox("861", pool + pms + R"(, "name": {"first_display": "Jones"})");
             Group("861", {"7101"});
         },
         [](GuestRoom& room) { EXPECT_FALSE(room.checkIfLastMember("861")); },
         {{"861", {"7101"}}},
         {{"861", "Jones"}},
         {{"group 861", "7101 "}}},
        {"leaving every group hands back only the emptied pool mailbox",
         [&] {
             GroupMailbox("861", pool + pms + R"(, "name": {"first_display": "Jones"})");
             Group("861", {"7103", "7101"});
             GroupMailbox("862", pool + R"(, "name": {"first_display": "Berg"})");
             Group("862", {"7103"});
         },
         [](GuestRoom& room) { room.groupRemove("", ""); },
         {{"861", {"7101"}}},
         {{"861", "Jones"}},
         {{"group 861", "7101 "}, {"group 862", ""}, {"mailbox 862", "Group 862 directory=true tenant="}}},
    };
    // Every group's members and every group mailbox's hand-out fields, as stored.
    auto storedGroups = [&] {
        std::map<std::string, std::string> stored;
        for (const auto& g : Stored("group")) {
            const std::string id = FieldText(g, "_id");
            std::vector<std::string> members = Members(id);
            std::sort(members.begin(), members.end());
            std::string text;
            for (const auto& m : members) text += m + " ";
            stored["group " + id] = text;
        }
        for (const auto& m : Stored("mailbox", R"({"type": 6})"))
            stored["mailbox " + FieldText(m, "_id")] = FieldText(m, "name.first_display") + " directory=" +
                                                       FieldText(m, "directory") + " tenant=" + FieldText(m, "tenantid");
        return stored;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<GuestRoom> room;
        std::map<std::string, std::string> before;
        std::map<std::string, std::string> faultFree;
        auto prepare = [&] {
            groundGroups(c.ground, room);
            if (HasFatalFailure()) return;
            before = storedGroups();
        };
        auto check = [&](const Fault& fault) {
            SCOPED_TRACE(fault.Name());
            // Each group and group mailbox is stored as before the operation or as the fault-free
            // run left it: nothing half-written, nothing the operation does not do.
            const std::map<std::string, std::string> after = storedGroups();
            if (fault.command < 0) {
                faultFree = after;
                for (const auto& kv : c.stores) {
                    const auto it = after.find(kv.first);
                    EXPECT_EQ(it == after.end() ? std::string("<none>") : it->second, kv.second) << kv.first;
                }
            } else {
                std::set<std::string> keys;
                for (const auto& kv : before) keys.insert(kv.first);
                for (const auto& kv : faultFree) keys.insert(kv.first);
                for (const auto& kv : after) keys.insert(kv.first);
                auto valueIn = [](const std::map<std::string, std::string>& m, const std::string& key) {
                    const auto it = m.find(key);
                    return it == m.end() ? std::string("<none>") : it->second;
                };
                for (const std::string& key : keys) {
                    const std::string now = valueIn(after, key);
                    EXPECT_TRUE(now == valueIn(before, key) || now == valueIn(faultFree, key))
                        << key << " is [" << now << "], before [" << valueIn(before, key) << "], fault-free ["
                        << valueIn(faultFree, key) << "]";
                }
            }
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

// A room joining a group says what came of it: joined only when the stored group lists the room,
// "unusable" only for an id that has no group mailbox whatever the database does, and "database
// failed" whenever a command it needed failed. A group that lists the room under another member
// type lists it already: joined, and the group stays as it was.
TEST_F(RoomFaultTest, AGroupJoinSaysWhatCameOfIt) {
    const std::string pool = R"(, "assign_how": 1, "directory": false)";
    struct Case {
        const char* name;
        std::function<void()> ground;
        const char* groupId;
        const char* groupMailbox;  // empty: the id cannot be used
        std::vector<std::string> members;  // the group's members after a fault-free join ("room:type")
    };
    const std::vector<Case> cases = {
        {"a group mailbox with its group",
         [&] {
             GroupMailbox("800");
             Group("800", {"7101"});
         },
         "800", "800", {"7101:0", "7103:0"}},
        {"a number nobody uses", [] {}, "850", "850", {"7103:0"}},
        {"a group mailbox by name",
         [&] { GroupMailbox("810", R"(, "name": {"first_display": "Smith", "lc_first": "smith"})"); }, "Smith",
         "810", {"7103:0"}},
        {"a group mailbox of the pool",
         [&] {
             GroupMailbox("820", pool);
             Group("820", {"7102"});
             GroupMailbox("821", pool);
         },
         "Jones", "821", {"7103:0"}},
        {"a group that lists the room under member type 1",
         [&] {
             GroupMailbox("800");
             Insert("group", R"({"_id": "800", "type": 6, "members": [{"definition": "7103", "type": 1},
                                                                     {"definition": "7101", "type": 2}]})");
         },
         "800", "800", {"7103:1", "7101:2"}},
        {"a room's number with the pool used up",
         [&] {
             GroupMailbox("820", pool);
             Group("820", {"7102"});
         },
         "7101", "", {}},
        {"a name without group mailbox or pool", [] {}, "Jones", "", {}},
    };
    auto storedMembers = [&](const std::string& id) {
        std::vector<std::string> members;
        for (const auto& m : DBACCESS::PLGroup(id).members)
            members.push_back(m.definition.value + ":" + std::to_string(m.type.value));
        return members;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string want = c.groupMailbox;
        std::unique_ptr<GuestRoom> room;
        GroupJoin outcome = GroupJoin::Joined;
        std::string answered;
        SweepFaults(
            [&] {
                groundGroups(c.ground, room);
            },
            [&] {
                std::string mailbox;
                outcome = static_cast<GroupJoin>(-1);
                answered = room->groupAdd(mailbox, c.groupId, &outcome);
            },
            [&](const Fault& fault) {
                SCOPED_TRACE(fault.Name());
                if (fault.command < 0) {
                    EXPECT_EQ(outcome, want.empty() ? GroupJoin::UnusableId : GroupJoin::Joined);
                    EXPECT_EQ(answered, want);
                    if (!want.empty()) {
                        EXPECT_EQ(storedMembers(want), c.members);
                    }
                    return;
                }
                // Every command of an id without a group mailbox is a look-up but the last, which
                // gives the pool's lease back: failed, it is told; the look-up was done without it.
                if (want.empty()) {
                    EXPECT_EQ(outcome, fault.command == fault.of ? GroupJoin::UnusableId : GroupJoin::DatabaseFailed);
                } else {
                    EXPECT_NE(outcome, GroupJoin::UnusableId);
                }
                if (outcome == GroupJoin::Joined) {
                    EXPECT_EQ(answered, want);
                    const std::vector<std::string> members = Members(want);
                    EXPECT_NE(std::find(members.begin(), members.end(), "7103"), members.end())
                        << "joined while the group does not list the room";
                }
            },
            FaultRuns());
    }
}

// Leaving every group answers true only when no group lists the room any more: a search, a
// group's read or a group's write that the database fails is told.
TEST_F(RoomFaultTest, LeavingEveryGroupAnswersFalseWhileAGroupStillListsTheRoom) {
    bool answered = false;
    std::unique_ptr<GuestRoom> room;
    SweepFaults(
        [&] {
            DeleteAll("group");
            Group("870", {"7103", "7101"});
            Group("871", {"7103"});
            room = std::make_unique<GuestRoom>("7103", kLogId, 1, false);
            ASSERT_TRUE(room->found);
        },
        [&] { answered = room->groupRemove("", ""); },
        [&](const Fault& fault) {
            const bool listed = Members("870").size() != 1 || !Members("871").empty();
            if (fault.command < 0) EXPECT_TRUE(answered);
            if (answered) EXPECT_FALSE(listed) << "true answered while a group still lists the room";
        },
        FaultRuns());
}

// The room fault fixture with the stand-in logging its requests, so that a case can fail one
// named read of an operation.
class DriverReadFaultTest : public RoomFaultTest {
protected:
    DriverReadFaultTest() { logRequests = true; }
    // The position (from 1) of the nth command "what" among the commands; 0 when there is none.
    static int64_t PositionOf(const std::vector<std::string>& commands, const std::string& what, int nth) {
        int seen = 0;
        for (std::size_t i = 0; i < commands.size(); ++i)
            if (commands[i] == what && ++seen == nth) return static_cast<int64_t>(i) + 1;
        return 0;
    }
};

std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += "\n  " + item;
    return text;
}

// A read of a driver that the database fails is a store failure: never a decline, a default
// nor the older value of the phone state file. Each case fails one read of one operation of one
// PBX type; the fault-free run shows what that read decides. The room's stored restriction is
// then as before or as the fault-free run left it.
TEST_F(DriverReadFaultTest, AReadTheDatabaseFailsIsAStoreFailure) {
    struct Case {
        const char* name;
        int32_t code;                              // PBX type of the driver
        std::function<void()> ground;              // on the fixtures
        std::function<bool(PBXLinkBase&)> operation;
        const char* read;                          // the command that fails
        int nth;                                   // its occurrence in the operation, from 1
        std::vector<std::string> tasks;            // of the fault-free run
    };
    auto request = [this](int32_t type, const std::vector<ROOMTEST::TagText>& tags) { return Request(type, tags); };
    auto profileP1 = [this](const std::string& pbxid, const std::string& pbxlink = "{}") {
        Replace("profile", "p1", R"({"_id": "p1", "name": "Main PBX", "pbxid": )" + pbxid + R"(, "pbxlink": )" +
                                     pbxlink + "}");
    };
    // An older class of service of 7101 in the phone state file than its mailbox's "1".
    auto olderState = [] { PhoneCollection().stateSet("7101", "3"); };
    auto operatorAt = [this](const std::string& omailbox) {
        Replace("tenant", "t1", R"({"_id": "t1", "name": "Harbour", "pmsid": 1, "profileid": "p1",
                                    "oextension": "7000", "omailbox": ")" + omailbox + R"("})");
        Replace("mailbox", "7200", R"({"_id": "7200", "type": 0, "tenantid": "t1",
                                      "extension": [{"definition": "7009", "pos": 0}]})");
    };
    const std::vector<Case> cases = {
        {"119 move with GPIN management: the profile", 119,
         [&] { profileP1("119", R"({"override": {"gpinenabled": true}})"); },
         [&](PBXLinkBase& d) { return d.move(request(MSG_MOVE, {{TAG_DESTINATION, "7102"}})); },
         "find corvel.profile", 1, {"action=12 tomailbox=7102"}},
        {"100 DND update: the room's class of service", 100, olderState,
         [&](PBXLinkBase& d) { return d.update(request(MSG_UPDATE, {{TAG_DND, "1"}})); }, "find corvel.mailbox", 2,
         {"action=5 group=1"}},
        {"112 DND update: the room's class of service", 112, olderState,
         [&](PBXLinkBase& d) { return d.update(request(MSG_UPDATE, {{TAG_DND, "1"}})); }, "find corvel.mailbox", 2,
         {"action=5 group=1"}},
        {"121 DND update: the room's class of service", 121, olderState,
         [&](PBXLinkBase& d) { return d.update(request(MSG_UPDATE, {{TAG_DND, "1"}})); }, "find corvel.mailbox", 2,
         {"action=5 group=1"}},
        {"121 class of service: the profile's switch (no shift)", 121, [&] { profileP1("121"); },
         [&](PBXLinkBase& d) { return d.update(request(MSG_UPDATE, {{TAG_ROOM, "7102"}, {TAG_COS, "1"}})); },
         "find corvel.profile", 3, {"action=5 group=1 mailbox=7102"}},
        {"127 check-out with DIDs: the tenant of the operator", 127, [&] { operatorAt(""); },
         [&](PBXLinkBase& d) { return d.checkOut(request(MSG_CHECK_OUT, {{TAG_DIDS, "300"}})); },
         "find corvel.tenant", 3, {"action=11 priority=50", "action=4", "action=1 dnd=1", "action=22 did=300 dnd=1 mailbox=7000"}},
        {"127 check-out with DIDs: the operator mailbox", 127, [&] { operatorAt("7200"); },
         [&](PBXLinkBase& d) { return d.checkOut(request(MSG_CHECK_OUT, {{TAG_DIDS, "300"}})); },
         "find corvel.mailbox", 2, {"action=11 priority=50", "action=4", "action=1 dnd=1", "action=22 did=300 dnd=1 mailbox=7009"}},
        {"127 update giving a DID to the operator: the tenant of the operator", 127, [&] { operatorAt(""); },
         [&](PBXLinkBase& d) {
             return d.update(request(MSG_UPDATE, {{TAG_DIDS, "300"}, {TAG_DID_ASSIGN, "0"}}));
         },
         "find corvel.tenant", 3, {"action=22 did=300 mailbox=7000"}},
        {"126 status query: the room", 126, [] {}, [](PBXLinkBase& d) { return d.query(1, "7101"); },
         "find corvel.mailbox", 1, {"action=18"}},
        {"126 status query: the profile of the room's tenant", 126, [] {},
         [](PBXLinkBase& d) { return d.query(1, "7101"); }, "find corvel.profile", 3, {"action=18"}},
        {"124 check-in: the configuration", 124, [] {},
         [&](PBXLinkBase& d) { return d.checkIn(request(MSG_CHECK_IN, {})); }, "find corvel.hostel", 2,
         {"action=10 priority=50", "action=17", "action=1", "action=5 group=2"}},
        {"136 check-in: the configuration", 136, [] {},
         [&](PBXLinkBase& d) { return d.checkIn(request(MSG_CHECK_IN, {{TAG_COS, "X"}})); }, "find corvel.hostel", 2,
         {"action=10 priority=50"}},
    };
    const TESTSUPPORT::DatabaseSnapshot start = TESTSUPPORT::DatabaseSnapshot::Take(server->address());
    auto restrictNow = [&] { return FieldText(StoredMailbox("7101"), "room.restrict"); };
    LinkAPIFactory factory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<PBXLinkBase> driver = factory.create(c.code, kLogId);
        ASSERT_TRUE(driver);
        auto prepare = [&] {
            start.restore(server->address());
            std::remove(PhoneStateFile().c_str());
            c.ground();
            ClearTasks();
        };
        auto run = [&] {
            driver->storeFailureClear();
            c.operation(*driver);
        };
        prepare();
        const std::string before = restrictNow();
        const std::vector<std::string> commands = CommandsOf(run);
        EXPECT_FALSE(driver->storeFailed());
        EXPECT_EQ(Tasks(), c.tasks);
        const std::string faultFree = restrictNow();
        const int64_t position = PositionOf(commands, c.read, c.nth);
        ASSERT_GT(position, 0) << c.read << " #" << c.nth << " is not among the commands:" << Listed(commands);

        prepare();
        FailingCommand(position, run);
        EXPECT_TRUE(driver->storeFailed()) << "the failed read was taken for a decline or a default; tasks:"
                                           << Listed(Tasks()) << "\ncommands:" << Listed(commands);
        const std::string after = restrictNow();
        EXPECT_TRUE(after == before || after == faultFree)
            << "7101 restrict [" << after << "], before [" << before << "], fault-free [" << faultFree << "]";
    }
}

// The class of service of a room whose mailbox read the database failed is no value at all, not
// the older one of the phone state file; a room that has no mailbox keeps the file's.
TEST_F(DriverReadFaultTest, AClassOfServiceTheDatabaseFailedIsNotTheFilesValue) {
    PhoneCollection().stateSet("7101", "3");
    PhoneCollection().stateSet("7999", "4");
    EXPECT_EQ(PhoneCOS("7101").cosGet(), "1");
    EXPECT_FALSE(PhoneCOS("7101").readFailed());
    EXPECT_EQ(PhoneCOS("7999").cosGet(), "4");
    EXPECT_FALSE(PhoneCOS("7999").readFailed());

    std::unique_ptr<PhoneCOS> cos;
    FailingCommand(1, [&] { cos = std::make_unique<PhoneCOS>("7101"); });
    ASSERT_TRUE(cos);
    EXPECT_TRUE(cos->readFailed());
    EXPECT_EQ(cos->cosGet(), "");
}

}  // namespace
