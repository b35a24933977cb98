// What a command answers is what it stored: a write the database fails is written once more or
// the command answers "Database error", and a room the database failed to load is not an
// unknown room. Faults come from the database stand-in's fail point, by command name.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbaccess/mongodbaccess.h"
#include "dbaccess/reportmbactivity.h"
#include "foundation/tagmessage.h"
#include "libhostel/checkin.h"
#include "libhostel/checkout.h"
#include "libhostel/guestroom.h"
#include "libhostel/move.h"
#include "libhostel/update.h"
#include "libhostel/wakeup.h"
#include "desk_request.h"
#include "testsupport/doc_fields.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/hotel_testbed.h"

namespace {

using namespace PELMORA::HOSTEL;
using TESTSUPPORT::HotelInvariants;
using TESTSUPPORT::HotelTestbed;

constexpr int32_t kModule = 1077;
// More commands than a run makes: the fail point only counts.
constexpr int64_t kCountOnly = 1000000000;

class Stored : public ::testing::Test {
protected:
    Stored() : raw_(bed.mongo().address()), start_(TESTSUPPORT::DatabaseSnapshot::Take(bed.mongo().address())) {}

    // The named command: skip of them go through, then times of them fail with a server error.
    void failPoint(const std::string& command, int64_t skip, int64_t times) {
        raw_.Command("admin", *HotelTestbed::document(
                                  R"({"configureFailPoint": "failCommand", "mode": {"skip": )" + std::to_string(skip) +
                                  R"(, "times": )" + std::to_string(times) + R"(}, "data": {"failCommands": [")" +
                                  command + R"("], "errorCode": 2}})"));
    }
    // The fail point off; the matching commands it saw.
    int64_t off() {
        const auto reply = raw_.Command(
            "admin", *HotelTestbed::document(R"({"configureFailPoint": "failCommand", "mode": "off"})"));
        const std::string count = TESTSUPPORT::FieldText(reply, "count");
        return count == "<missing>" ? 0 : std::stoll(count);
    }
    // How many of the named command a run sends, fault-free; the database is set back after it.
    int64_t count(const std::string& command, const std::function<CommandResponse()>& run) {
        failPoint(command, kCountOnly, 1);
        run();
        const int64_t n = off();
        restore();
        return n;
    }
    void restore() { start_.restore(bed.mongo().address()); }
    // The run once for each of its commands of that name, that one failing (times in a row from
    // it); check gets the answer before the database is set back.
    void eachFailing(const std::string& command, int64_t times, const std::function<CommandResponse()>& run,
                     const std::function<void(const CommandResponse&)>& check) {
        const int64_t n = count(command, run);
        ASSERT_GT(n, 0);
        for (int64_t skip = 0; skip < n; ++skip) {
            SCOPED_TRACE(command + " " + std::to_string(skip + 1) + " of " + std::to_string(n) + " failed " +
                         std::to_string(times) + " times");
            failPoint(command, skip, times);
            const CommandResponse response = run();
            off();
            check(response);
            restore();
        }
    }
    void set(const std::string& collection, const std::string& id, const std::string& update) {
        raw_.Update("corvel", collection, *HotelTestbed::document(R"({"_id": ")" + id + R"("})"),
                    *HotelTestbed::document(update), false, false);
    }
    // The start again, with what set changed.
    void retake() { start_ = TESTSUPPORT::DatabaseSnapshot::Take(bed.mongo().address()); }

    bool has(const std::string& collection, const std::string& filter) { return !bed.stored(collection, filter).empty(); }
    bool inGroup(const std::string& group, const std::string& room) {
        const HotelInvariants now = HotelInvariants::Read(bed.mongo().address());
        const auto it = now.groups.find(group);
        return it != now.groups.end() && it->second.count(room) != 0;
    }

    // Group 7002 lists 1203 (under the member type) and 1999; the start is taken again. The update
    // that takes 1203 out of it.
    std::function<CommandResponse()> leaveGroupOf1203(int memberType) {
        bed.insert("mailbox", R"({"_id": "7002", "number": "7002", "type": 6, "tenantid": "hotel"})");
        bed.insert("group", R"({"_id": "7002", "type": 6, "members": [{"definition": "1203", "type": )" +
                                std::to_string(memberType) + R"(}, {"definition": "1999", "type": 0}]})");
        retake();
        return [] {
            PLUTIL::TagMessage request = Request(MSG_GUEST_UPDATE, "1203");
            request.SetString(TAG_GROUP_LEAVE, "7002");
            return Run<CommandUpdate>(request);
        };
    }

    static PLUTIL::TagMessage Request(int32_t type, const std::string& room) {
        return COMMANDTEST::DeskRequest(type, room, SOURCE_TESTAPP);
    }
    static PLUTIL::TagMessage CheckIn(const std::string& room, const std::string& groupId = "7001") {
        PLUTIL::TagMessage request = Request(MSG_CHECK_IN, room);
        request.SetString(TAG_FIRST_NAME, "Ann");
        request.SetString(TAG_LAST_NAME, "Smith");
        request.SetString(TAG_GROUP, groupId);
        return request;
    }
    template <typename C>
    static CommandResponse Run(PLUTIL::TagMessage request, int32_t server = 0) {
        C command;
        return command.run(request, kModule, server);
    }
    // A command that joins a group, with the group id given, and its room.
    struct GroupJoinRun {
        const char* name;
        const char* room;
        std::function<CommandResponse(const std::string& groupId)> run;
    };
    // The check-in of room 1201, the update of room-level room 1203 and the update of guest 4001
    // in room 2201 (whose server 2 must keep guests one by one), each with the group id.
    static std::vector<GroupJoinRun> GroupJoins() {
        const auto update = [](const std::string& room, const std::string& guest, const std::string& groupId) {
            PLUTIL::TagMessage request = Request(MSG_GUEST_UPDATE, room);
            if (!guest.empty()) request.SetString(TAG_GUEST_ID, guest);
            request.SetString(TAG_GROUP, groupId);
            return Run<CommandUpdate>(request);
        };
        return {
            {"check-in", "1201",
             [](const std::string& groupId) { return Run<CommandCheckIn>(CheckIn("1201", groupId)); }},
            {"room-level update", "1203", [update](const std::string& groupId) { return update("1203", "", groupId); }},
            {"guest-level update", "2201",
             [update](const std::string& groupId) { return update("2201", "4001", groupId); }},
        };
    }

    HotelTestbed bed;

private:
    DBACCESS::MongoConnection raw_;
    TESTSUPPORT::DatabaseSnapshot start_;
};

// The report is the last insert of a check-in, a check-out and an update: failed once it is
// written again and the command succeeds; failed twice the command answers "Database error",
// and a check-in that failed so tells the hospitality server nothing.
TEST_F(Stored, AReportTheDatabaseFailsIsWrittenOnceMoreOrTheCommandFails) {
    struct Case {
        const char* name;
        std::function<CommandResponse()> run;
        std::string room;
        int32_t activity;
        std::string what;  // as the trace line names the report
    };
    const std::vector<Case> cases = {
        {"check-in", [] { return Run<CommandCheckIn>(CheckIn("1201")); }, "1201", DBACCESS::MBACTIVITY_CHECKIN,
         "Check-in report"},
        {"check-out", [] { return Run<CommandCheckOut>(Request(MSG_CHECK_OUT, "1202")); }, "1202",
         DBACCESS::MBACTIVITY_CHECKOUT, "Check-out report"},
        {"update",
         [] {
             PLUTIL::TagMessage request = Request(MSG_GUEST_UPDATE, "1202");
             request.SetString(TAG_LAST_NAME, "Holm");
             return Run<CommandUpdate>(request);
         },
         "1202", DBACCESS::MBACTIVITY_UPDATE, "Update report"},
    };
    const std::string reported = R"({"result": 0, "activity": )";
    for (const Case& c : cases) {
        const int64_t inserts = count("insert", c.run);
        ASSERT_GT(inserts, 0) << c.name;
        for (int64_t times : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", report insert failed " + std::to_string(times) + " times");
            const std::size_t notices = bed.hostel(1).lines().size();
            failPoint("insert", inserts - 1, times);
            const CommandResponse response = c.run();
            off();
            const bool stored =
                has("reportmbactivity", reported + std::to_string(c.activity) + R"(, "mailbox": ")" + c.room + R"("})");
            if (times == 1) {
                EXPECT_TRUE(response.success) << response.resultText;
                EXPECT_TRUE(stored);
            } else {
                EXPECT_FALSE(response.success);
                EXPECT_EQ(response.resultText, "Database error");
                EXPECT_EQ(response.reply.GetMessageType(), 2005);
                EXPECT_FALSE(stored);
                if (c.activity == DBACCESS::MBACTIVITY_CHECKIN) {
                    EXPECT_EQ(bed.hostel(1).lines().size(), notices);
                }
                EXPECT_NE(bed.traceNow().find(c.what + " of room [" + c.room + "] not stored."), std::string::npos);
            }
            restore();
        }
    }
}

// Kind 4 (data sync of a guest already in the room) stores the guest record: a failed write fails
// the check-in, as it does for a new guest.
TEST_F(Stored, AGuestSyncWhoseGuestRecordIsNotWrittenFails) {
    bed.removeAll("hostel", R"({"_id": "1"})");
    bed.insert("hostel", R"({"_id": "1", "pmslink": {"pms": 146}})");
    bed.insert("guest", R"({"_id": "9001", "mailbox": "1202", "group": "", "language": 101, "vip": false,)"
                        R"( "name": {"first_display": "Ada", "last_display": "Lind", "title": ""}})");
    set("mailbox", "1202", R"({"$set": {"sponsor": "9001"}})");
    retake();
    for (const bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "guest write failed" : "fault-free");
        PLUTIL::TagMessage request = Request(MSG_CHECK_IN, "1202");
        request.SetString(TAG_GUEST_ID, "9001");
        request.SetString(TAG_FIRST_NAME, "Eva");
        request.SetInt(TAG_SYNC, 1);
        request.SetInt(TAG_SOURCE, SOURCE_PMS);
        if (fault) failPoint("update", 0, 1);
        const CommandResponse response = Run<CommandCheckIn>(request);
        off();
        EXPECT_EQ(response.success, !fault) << response.resultText;
        EXPECT_EQ(response.resultText, fault ? "Database error" : "OK");
        const auto guest = bed.stored("guest", R"({"_id": "9001"})");
        ASSERT_EQ(guest.size(), 1u);
        EXPECT_EQ(HotelTestbed::fieldText(guest.front(), "name.first_display"), fault ? "Ada" : "Eva");
        restore();
    }
}

// A full check-in into a group that does not exist yet writes the group mailbox, then the group:
// whichever of the two the database fails, the room ends up a member, or the check-in fails.
TEST_F(Stored, AGroupWriteTheDatabaseFailsIsMadeAgain) {
    for (const int64_t skip : {0, 1}) {
        SCOPED_TRACE("update " + std::to_string(skip + 1) + " failed");
        failPoint("update", skip, 1);
        const CommandResponse response = Run<CommandCheckIn>(CheckIn("1201"));
        off();
        EXPECT_TRUE(response.success) << response.resultText;
        EXPECT_TRUE(inGroup("7001", "1201"));
        restore();
    }
}

// A group that lists the room already, under another member type, is joined as it is: the check-in
// or update succeeds fault-free, the group keeps its members as they were, and the room (or the
// guest) names the group.
TEST_F(Stored, AGroupListingTheRoomUnderAnotherMemberTypeIsJoinedAsItIs) {
    bed.removeAll("hostel", R"({"_id": "2"})");
    bed.insert("hostel", R"({"_id": "2", "pmslink": {"pms": 146}})");
    bed.insert("mailbox", R"({"_id": "7001", "number": "7001", "type": 6, "tenantid": "hotel"})");
    retake();
    for (const int type : {1, 2}) {
        for (const GroupJoinRun& c : GroupJoins()) {
            SCOPED_TRACE(std::string(c.name) + ", member type " + std::to_string(type));
            bed.insert("group", R"({"_id": "7001", "type": 6, "members": [{"definition": ")" + std::string(c.room) +
                                    R"(", "type": )" + std::to_string(type) + R"(}, {"definition": "1999", "type": 0}]})");
            const std::string before = HotelTestbed::fieldText(bed.stored("group").at(0), "members");
            const CommandResponse response = c.run("7001");
            EXPECT_TRUE(response.success) << response.resultText;
            const auto groups = bed.stored("group");
            ASSERT_EQ(groups.size(), 1u);
            EXPECT_EQ(HotelTestbed::fieldText(groups[0], "members"), before);
            if (std::string(c.room) == "2201") {
                EXPECT_EQ(HotelTestbed::fieldText(bed.stored("guest", R"({"_id": "4001"})").at(0), "group"), "7001");
            } else {
                EXPECT_TRUE(has("mailbox", R"({"_id": ")" + std::string(c.room) + R"(", "room.groupid": "7001"})"));
            }
            restore();
        }
    }
    EXPECT_EQ(bed.traceNow().find("Membership of group"), std::string::npos);
}

// A group id that has no group mailbox (a name without one and no pool, a room's number, a pool
// used up) is tried once: the command says "cannot be used" once, looks for a mailbox once and
// succeeds, changing no group or group mailbox.
TEST_F(Stored, AGroupIdWithoutAGroupMailboxIsTriedOnceAndTheCommandSucceeds) {
    bed.removeAll("hostel", R"({"_id": "2"})");
    bed.insert("hostel", R"({"_id": "2", "pmslink": {"pms": 146}})");
    retake();
    const TESTSUPPORT::DatabaseSnapshot bare = TESTSUPPORT::DatabaseSnapshot::Take(bed.mongo().address());
    struct Case {
        const char* groupId;
        std::function<void()> ground;
        bool poolUsedUp;
    };
    const std::vector<Case> cases = {
        {"Jones", [] {}, false},
        {"1202", [] {}, false},
        {"Smith",
         [this] {
             bed.insert("mailbox", R"({"_id": "7200", "number": "7200", "type": 6, "tenantid": "hotel", "assign_how": 1})");
             bed.insert("mailbox", R"({"_id": "7201", "number": "7201", "type": 6, "tenantid": "annex", "assign_how": 1})");
             bed.insert("group", R"({"_id": "7200", "type": 6, "members": [{"definition": "1999", "type": 0}]})");
             bed.insert("group", R"({"_id": "7201", "type": 6, "members": [{"definition": "2999", "type": 0}]})");
         },
         true},
    };
    auto groupsText = [this] {
        std::string text;
        for (const auto& g : bed.stored("group"))
            text += HotelTestbed::fieldText(g, "_id") + " " + HotelTestbed::fieldText(g, "members") + "\n";
        return text;
    };
    auto groupMailboxesText = [this] {
        std::string text;
        for (const auto& m : bed.stored("mailbox", R"({"type": 6})"))
            text += HotelTestbed::fieldText(m, "_id") + " " + HotelTestbed::fieldText(m, "name.first_display") + " " +
                    HotelTestbed::fieldText(m, "last_assigned") + "\n";
        return text;
    };
    auto occurrences = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
        return n;
    };
    for (const Case& c : cases) {
        bare.restore(bed.mongo().address());
        c.ground();
        retake();
        const std::string usedUp = "Unable to find group mailbox to assign as group [" + std::string(c.groupId) + "]";
        for (const GroupJoinRun& run : GroupJoins()) {
            SCOPED_TRACE(std::string(run.name) + " into " + c.groupId);
            const std::string cannot = "Group ID [" + std::string(c.groupId) + "] cannot be used.";
            const std::string trace = bed.traceNow();
            const std::string groups = groupsText();
            const std::string mailboxes = groupMailboxesText();
            const CommandResponse response = run.run(c.groupId);
            EXPECT_TRUE(response.success) << response.resultText;
            const std::string now = bed.traceNow();
            EXPECT_EQ(occurrences(now, cannot) - occurrences(trace, cannot), 1u);
            EXPECT_EQ(occurrences(now, usedUp) - occurrences(trace, usedUp), c.poolUsedUp ? 1u : 0u);
            EXPECT_EQ(groupMailboxesText(), mailboxes);
            EXPECT_EQ(groupsText(), groups);
            restore();
            // Against the same run without a group, the lookup's reads (the id's mailbox, the two
            // searches, each candidate and its group) are made once.
            const int64_t finds = count("find", [&] { return run.run(c.groupId); });
            const int64_t without = count("find", [&] { return run.run(std::string()); });
            EXPECT_LE(finds - without, c.poolUsedUp ? 6 : 3) << finds << " finds, " << without << " without the group";
        }
    }
}

// Each database command of a check-in that joins a group failing in turn, once or twice running:
// the check-in succeeds with the group listing the room, or answers "Database error". A group
// mailbox made for a new number, found by name, drawn from the pool, and a group that lists the
// room under another member type.
TEST_F(Stored, AGroupJoinTheDatabaseFailsIsStoredOrAnswersDatabaseError) {
    const TESTSUPPORT::DatabaseSnapshot bare = TESTSUPPORT::DatabaseSnapshot::Take(bed.mongo().address());
    struct Case {
        const char* groupId;
        const char* groupMailbox;
        std::function<void()> ground;
    };
    const std::vector<Case> cases = {
        {"7001", "7001", [] {}},
        {"Tour", "7100",
         [this] {
             bed.insert("mailbox", R"({"_id": "7100", "number": "7100", "type": 6, "tenantid": "hotel",)"
                                   R"( "name": {"first_display": "Tour", "lc_first": "tour"}})");
         }},
        {"Jones", "7200",
         [this] {
             bed.insert("mailbox", R"({"_id": "7200", "number": "7200", "type": 6, "tenantid": "hotel", "assign_how": 1})");
         }},
        {"7001", "7001",
         [this] {
             bed.insert("mailbox", R"({"_id": "7001", "number": "7001", "type": 6, "tenantid": "hotel"})");
             bed.insert("group", R"({"_id": "7001", "type": 6, "members": [{"definition": "1201", "type": 1}]})");
         }},
    };
    for (const Case& c : cases) {
        bare.restore(bed.mongo().address());
        c.ground();
        retake();
        const auto checkIn = [&] { return Run<CommandCheckIn>(CheckIn("1201", c.groupId)); };
        for (const char* command : {"find", "update"}) {
            for (const int64_t times : {1, 2}) {
                SCOPED_TRACE(std::string("group ") + c.groupId);
                eachFailing(command, times, checkIn, [&](const CommandResponse& response) {
                    if (response.success) {
                        EXPECT_TRUE(inGroup(c.groupMailbox, "1201")) << "success while the group does not list the room";
                    } else {
                        EXPECT_EQ(response.resultText, "Database error");
                    }
                });
            }
        }
    }
    EXPECT_NE(bed.traceNow().find("Membership of group"), std::string::npos) << "no join failed twice running";
}

// An update that takes the room out of a group reads the group back when the database may have
// failed the removal: a group that still lists the room, under whatever member type, is asked
// once more. Each read failing in turn, the update never succeeds with the room still listed.
TEST_F(Stored, AGroupLeftIsReadBackByTheMemberDefinition) {
    const auto leave = leaveGroupOf1203(1);
    eachFailing("find", 1, leave, [&](const CommandResponse& response) {
        if (response.success) {
            EXPECT_FALSE(inGroup("7002", "1203"));
            EXPECT_TRUE(inGroup("7002", "1999"));
        } else {
            EXPECT_EQ(response.resultText, "Database error");
        }
    });
}

// Leaving one group answers "OK" only when the group no longer lists the room: the look-up of the
// group mailbox, the group's read and its update each failing once or twice running.
TEST_F(Stored, LeavingOneGroupIsOkOnlyWhenTheGroupNoLongerListsTheRoom) {
    const auto leave = leaveGroupOf1203(0);
    int failures = 0;
    for (const char* command : {"find", "update"}) {
        for (const int64_t times : {1, 2}) {
            eachFailing(command, times, leave, [&](const CommandResponse& response) {
                EXPECT_TRUE(inGroup("7002", "1999"));
                if (response.success) {
                    EXPECT_FALSE(inGroup("7002", "1203")) << "success while the group lists the room";
                } else {
                    ++failures;
                    EXPECT_EQ(response.resultText, "Database error");
                }
            });
        }
    }
    EXPECT_GT(failures, 0) << "no removal failed twice running";
}

// A check-out takes the room out of every group: a group update the database fails is made again.
TEST_F(Stored, ACheckOutLeavesEveryGroup) {
    bed.insert("group", R"({"_id": "7001", "type": 6, "members": [{"definition": "1202", "type": 0}]})");
    bed.insert("group", R"({"_id": "7002", "type": 6, "members": [{"definition": "1202", "type": 0}]})");
    retake();
    for (const int64_t skip : {0, 1}) {
        SCOPED_TRACE("update " + std::to_string(skip + 1) + " failed");
        failPoint("update", skip, 1);
        const CommandResponse response = Run<CommandCheckOut>(Request(MSG_CHECK_OUT, "1202"));
        off();
        EXPECT_TRUE(response.success) << response.resultText;
        EXPECT_FALSE(inGroup("7001", "1202"));
        EXPECT_FALSE(inGroup("7002", "1202"));
        restore();
    }
}

// A database fault while a command loads its room answers "Database error", never that the room
// does not exist.
TEST_F(Stored, ARoomTheDatabaseFailedToLoadIsNoUnknownRoom) {
    struct Case {
        const char* name;
        std::function<CommandResponse()> run;
    };
    const std::vector<Case> cases = {
        {"check-in", [] { return Run<CommandCheckIn>(CheckIn("1201")); }},
        {"check-out", [] { return Run<CommandCheckOut>(Request(MSG_CHECK_OUT, "1202")); }},
        {"update",
         [] {
             PLUTIL::TagMessage request = Request(MSG_GUEST_UPDATE, "1202");
             request.SetString(TAG_LAST_NAME, "Holm");
             return Run<CommandUpdate>(request);
         }},
        {"move",
         [] {
             PLUTIL::TagMessage request = Request(MSG_MOVE, "1202");
             request.SetString(TAG_DESTINATION, "1203");
             return Run<CommandMove>(request);
         }},
        {"wake-up",
         [] {
             PLUTIL::TagMessage request = Request(MSG_WAKEUP_SET, "1202");
             request.SetString(TAG_DATE, "20991231");
             request.SetString(TAG_TIME, "0800");
             return Run<CommandWakeup>(request);
         }},
    };
    // The rooms exist: no fault may make them unknown.
    const std::vector<std::string> unknown = {"Invalid room number", "Invalid source room number",
                                              "Invalid destination room number", "Invalid room"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eachFailing("find", 1, c.run, [&](const CommandResponse& response) {
            for (const std::string& text : unknown) EXPECT_NE(response.resultText, text);
        });
    }
}

// A switch that declines a change (here the ACM link, which takes no update of a vacant room) is no
// database failure: the update is stored, reported and answered as done, and the decline traced.
TEST_F(Stored, AChangeTheSwitchDeclinesIsNoDatabaseError) {
    set("profile", "pbx1", R"({"$set": {"pbxid": 100}})");
    PLUTIL::TagMessage maid = Request(2035, "1201");
    maid.SetUInt(TAG_MAID_STATUS, 4);
    const CommandResponse response = Run<CommandUpdate>(maid);
    EXPECT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(response.resultText, "OK");
    EXPECT_TRUE(has("mailbox", R"({"_id": "1201", "room.status": 4})"));
    EXPECT_TRUE(has("reportmbactivity", R"({"mailbox": "1201"})"));
    EXPECT_FALSE(has("taskspbxlink", R"({"mailbox": "1201"})"));
    const std::string trace = bed.traceNow();
    EXPECT_NE(trace.find("Unable to send update for room 1201 to PBX link."), std::string::npos);
    EXPECT_EQ(trace.find("not stored"), std::string::npos);
}

// A set for a time that already has a call answers OK only with its report stored: the report is
// written once more, or the set answers "Failed to schedule". Nothing is scheduled either way.
TEST_F(Stored, AnAlreadyPendingWakeupWhoseReportIsNotStoredFailsToSchedule) {
    bed.insert("wakeupcall", R"({"wakeupid": "w1", "mailbox": "1202", "eventtime": "209912310800", "status": 0})");
    retake();
    const auto setAgain = [] {
        PLUTIL::TagMessage request = Request(MSG_WAKEUP_SET, "1202");
        request.SetString(TAG_DATE, "20991231");
        request.SetString(TAG_TIME, "0800");
        return Run<CommandWakeup>(request);
    };
    const auto reportResult = [this] {
        const auto reports = bed.stored("reportmbactivity", R"({"activity": 24})");
        return reports.empty() ? std::string("<none>") : HotelTestbed::fieldText(reports.back(), "result");
    };
    const CommandResponse fine = setAgain();
    EXPECT_TRUE(fine.success);
    EXPECT_EQ(fine.resultText, "OK");
    EXPECT_EQ(reportResult(), "6");
    restore();
    // The report is the set's first insert; it is tried twice.
    for (const int64_t times : {1, 2}) {
        SCOPED_TRACE(times);
        failPoint("insert", 0, times);
        const CommandResponse response = setAgain();
        off();
        if (times == 1) {
            EXPECT_TRUE(response.success);
            EXPECT_EQ(response.resultText, "OK");
            EXPECT_EQ(reportResult(), "6");
        } else {
            EXPECT_FALSE(response.success);
            EXPECT_EQ(response.resultText, "Failed to schedule");
            EXPECT_EQ(response.reply.GetMessageType(), 2005);
            EXPECT_EQ(reportResult(), "<none>");
        }
        EXPECT_EQ(bed.stored("wakeupcall").size(), 1u);
        restore();
    }
}

// A check-in whose PBX link task the database fails stores it on a second try or answers
// "Database error".
TEST_F(Stored, AFullCheckInHasItsPbxLinkTasksOrFails) {
    const auto checkIn = [] { return Run<CommandCheckIn>(CheckIn("1201")); };
    for (const int64_t times : {1, 2}) {
        eachFailing("insert", times, checkIn, [&](const CommandResponse& response) {
            if (response.success)
                EXPECT_TRUE(has("taskspbxlink", R"({"mailbox": "1201"})"));
            else
                EXPECT_EQ(response.resultText, "Database error");
        });
    }
}

// A room move hands the source's groups over to the destination. Whichever update the database
// fails (once, or twice running), the move either succeeds with the group listing the
// destination, or answers "Database error" with the group still listing the source: a group never
// loses the room, and the source is not checked out of a group it was not handed over from.
TEST_F(Stored, AMoveWhoseGroupHandOverIsNotStoredFails) {
    bed.insert("group", R"({"_id": "7001", "type": 6, "members": [{"definition": "1202", "type": 0}]})");
    retake();
    const auto move = [] {
        PLUTIL::TagMessage request = Request(MSG_MOVE, "1202");
        request.SetString(TAG_DESTINATION, "1203");
        return Run<CommandMove>(request);
    };
    bool failedOnce = false;
    for (const int64_t times : {1, 2}) {
        eachFailing("update", times, move, [&](const CommandResponse& response) {
            if (response.success) {
                EXPECT_TRUE(inGroup("7001", "1203"));
                EXPECT_FALSE(inGroup("7001", "1202"));
            } else {
                failedOnce = true;
                EXPECT_EQ(response.resultText, "Database error");
                EXPECT_TRUE(inGroup("7001", "1202") || inGroup("7001", "1203"));
            }
        });
    }
    EXPECT_TRUE(failedOnce);
}

// A guest added to an occupied guest-level room (check-in kind 3) whose PBX link takes guests one
// by one gets its PBX link task, or the check-in answers "Database error": whichever read the
// database fails, the link's profile among them, it is never taken for a link without guests.
TEST_F(Stored, AnAddedGuestHasItsPbxLinkTaskOrFails) {
    bed.removeAll("hostel", R"({"_id": "2"})");
    bed.insert("hostel", R"({"_id": "2", "pmslink": {"pms": 146}})");
    set("profile", "pbx2", R"({"$set": {"pbxid": 133}})");
    set("mailbox", "2201", R"({"$set": {"room.occupied": true}})");
    retake();
    const auto addGuest = [] {
        PLUTIL::TagMessage request = Request(MSG_CHECK_IN, "2201");
        request.SetString(TAG_GUEST_ID, "4003");
        request.SetString(TAG_FIRST_NAME, "Bo");
        request.SetString(TAG_LAST_NAME, "Ek");
        request.SetInt(TAG_SHARE, 1);
        return Run<CommandCheckIn>(request);
    };
    const std::string task = R"({"mailbox": "2201"})";
    const CommandResponse clean = addGuest();
    ASSERT_TRUE(clean.success) << clean.resultText;
    ASSERT_TRUE(has("taskspbxlink", task));
    restore();
    eachFailing("find", 1, addGuest, [&](const CommandResponse& response) {
        if (response.success)
            EXPECT_TRUE(has("taskspbxlink", task));
        else
            EXPECT_EQ(response.resultText, "Database error");
    });
}

// A check-out of every guest of a guest-level room answers success only when no guest record
// is left: a guest list the database fails is not taken for an empty room.
TEST_F(Stored, ACheckOutOfEveryGuestLeavesNoneOrFails) {
    bed.removeAll("hostel", R"({"_id": "2"})");
    bed.insert("hostel", R"({"_id": "2", "pmslink": {"pms": 146}})");
    set("mailbox", "2201", R"({"$set": {"room.occupied": true}})");
    bed.insert("guest", R"({"_id": "4001", "mailbox": "2201", "name": {"first_display": "A"}})");
    bed.insert("guest", R"({"_id": "4002", "mailbox": "2201", "name": {"first_display": "B"}})");
    retake();
    const auto checkOut = [] { return Run<CommandCheckOut>(Request(MSG_CHECK_OUT, "2201")); };
    const std::string guests = R"({"mailbox": "2201"})";
    const CommandResponse clean = checkOut();
    ASSERT_TRUE(clean.success) << clean.resultText;
    ASSERT_FALSE(has("guest", guests));
    restore();
    eachFailing("find", 1, checkOut, [&](const CommandResponse& response) {
        if (response.success)
            EXPECT_FALSE(has("guest", guests));
        else
            EXPECT_EQ(response.resultText, "Database error");
    });
}

// A step the database failed is never answered as success by a default or by another path: with
// each command of the row's kind failing (once, or twice running), an answer of success has
// stored the PBX link tasks and the occupancy of the fault-free run. The guest move's delete of
// the moving guest's record would otherwise send it down the move of the whole room (the switch
// told 1202 checked out while guest 9002 stays); the class of service and the hospitality
// configuration would otherwise come from defaults (the phone state file's restriction "1" for a
// move, no restriction at all for an update).
TEST_F(Stored, AStepTheDatabaseFailedIsNeverADefaultNorAnotherPath) {
    struct Row {
        const char* name;
        std::function<void()> setup;
        std::function<CommandResponse()> run;
        const char* command;
    };
    const std::vector<Row> rows = {
        {"guest move, the moving guest's delete",
         [this] {
             set("hostel", "1", R"({"$set": {"pmslink.pms": 146}})");
             bed.removeAll("guest");
             for (const char* guest : {"9001", "9002"})
                 bed.insert("guest", std::string(R"({"_id": ")") + guest +
                                         R"(", "mailbox": "1202", "language": 101, "name": {"first_display": "G"}})");
             set("mailbox", "1202", R"({"$set": {"room.occupied": true, "sponsor": "9001"}})");
         },
         [] {
             PLUTIL::TagMessage request = COMMANDTEST::DeskRequest(MSG_MOVE, "1202", SOURCE_PMS);
             request.SetString(TAG_DESTINATION, "1203");
             request.SetString(TAG_GUEST_ID, "9001");
             return Run<CommandMove>(request, 1);
         },
         "delete"},
        {"PMS class-of-service update, the hospitality configuration", nullptr,
         [] {
             PLUTIL::TagMessage request = COMMANDTEST::DeskRequest(MSG_ROOM_STATUS, "1202", SOURCE_PMS);
             request.SetString(TAG_COS, "1");
             return Run<CommandUpdate>(request, 1);
         },
         "find"},
        {"room move, the source's class of service", nullptr,
         [] {
             PLUTIL::TagMessage request = Request(MSG_MOVE, "1202");
             request.SetString(TAG_DESTINATION, "1203");
             return Run<CommandMove>(request);
         },
         "find"},
    };
    // The tasks (action, room, restriction) in stored order and the occupied rooms.
    const auto outcome = [this] {
        std::string text;
        for (const auto& task : bed.stored("taskspbxlink"))
            text += HotelTestbed::fieldText(task, "action") + "/" + HotelTestbed::fieldText(task, "mailbox") + "/" +
                    HotelTestbed::fieldText(task, "group") + " ";
        for (const auto& room : bed.stored("mailbox", R"({"type": 5, "room.occupied": true})"))
            text += "occupied " + HotelTestbed::fieldText(room, "_id") + " ";
        return text;
    };
    const TESTSUPPORT::DatabaseSnapshot hotel = TESTSUPPORT::DatabaseSnapshot::Take(bed.mongo().address());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        hotel.restore(bed.mongo().address());
        if (row.setup) row.setup();
        retake();
        const CommandResponse clean = row.run();
        ASSERT_TRUE(clean.success) << clean.resultText;
        const std::string faultFree = outcome();
        restore();
        for (const int64_t times : {1, 2}) {
            eachFailing(row.command, times, row.run, [&](const CommandResponse& response) {
                if (response.success)
                    EXPECT_EQ(outcome(), faultFree);
                else
                    EXPECT_EQ(response.resultText, "Database error");
            });
        }
    }
}

// The phone notice of a do-not-disturb update from another source passes on the room's class of service as stored:
// with the mailbox read failed, the update fails rather than pass on another value.
TEST_F(Stored, APhoneNoticeNeverCarriesAClassOfServiceTheDatabaseFailedToGive) {
    const auto run = [] {
        PLUTIL::TagMessage request = COMMANDTEST::DeskRequest(MSG_ROOM_STATUS, "1202", SOURCE_TESTAPP);
        request.SetUInt(TAG_DND, 1);
        return Run<CommandUpdate>(request);
    };
    set("mailbox", "1202", R"({"$set": {"room.restrict": "2"}})");
    retake();
    // What hospitality server 1 was told since the last call.
    std::size_t seen = 0;
    const auto told = [this, &seen] {
        const std::vector<std::string> lines = bed.hostel(1).lines();
        std::string text;
        for (std::size_t i = seen; i < lines.size(); ++i) text += lines[i];
        seen = lines.size();
        return text;
    };
    const CommandResponse clean = run();
    ASSERT_TRUE(clean.success) << clean.resultText;
    const std::string notices = told();
    ASSERT_NE(notices.find("4046=1202"), std::string::npos) << notices;
    restore();
    int failures = 0;
    eachFailing("find", 1, run, [&](const CommandResponse& response) {
        const std::string now = told();
        if (response.success) {
            EXPECT_EQ(now, notices);
        } else {
            ++failures;
            EXPECT_EQ(response.resultText, "Database error");
        }
    });
    EXPECT_GT(failures, 0);
}

}  // namespace
