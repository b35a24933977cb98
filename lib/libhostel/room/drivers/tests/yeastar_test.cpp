// The Yeastar driver: one combined task at priority 50 per request, the class of service kept in
// the room and the phone state file, digits-only values checked against the phone codes, and
// the profile of the room's tenant when the request names none.
// Fixtures: server 1 has "checkincode" "2" and phone codes 1, 2, 3 and 6; room 7101 holds "1";
// room 7501's tenant has profile "pmitel".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libhostel/pbxlink_yeastar.h"
#include "stay_harness.h"

using namespace PELMORA::HOSTEL;
using STAYTEST::DriverCase;
using STAYTEST::MSG_UPDATE;

namespace {

class YeastarDriver : public STAYTEST::StayHarness {};

// Each check-in stores the server's check-in code "2" as the room's class of service, whatever tag
// 4006 holds, because the fixture's server counts that code. An update stores a tag 4006 value
// only when it passes the checks.
TEST_F(YeastarDriver, CombinedTaskAndStoredClassOfService) {
    struct Case {
        DriverCase run;
        // Room 7101's "room.restrict" after the case, as left by this case and every case before
        // it.
        const char* restrict;    // room 7101's "restrict" afterwards
        const char* phoneState;  // its CRL in the phone state file afterwards
    };
    // Cases share one fixture and one driver and run in order, so each expected state is what the
    // earlier cases left. The refused "9" keeps the "2" of the check-in before it. After "A]x" the
    // phone state file still holds "R7" while the room takes "A]x".
    const std::vector<Case> cases = {
        {{"update without class of service", MSG_UPDATE, {}, {"action=13 priority=50"}}, "1", "<none>"},
        {{"check-in stores the check-in code", MSG_CHECK_IN, {}, {"action=10 priority=50"}}, "2", "2"},
        {{"update with a phone code", MSG_UPDATE, {{TAG_COS, "3"}}, {"action=13 priority=50"}}, "3", "3"},
        {{"the check-in code replaces tag 4006", MSG_CHECK_IN, {{TAG_COS, "6"}}, {"action=10 priority=50"}}, "2",
         "2"},
        {{"check-in inside a move is a check-in", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}}, {"action=10 priority=50"}},
         "2", "2"},
        {{"digits that are no phone code: refused", MSG_UPDATE, {{TAG_COS, "9"}}, {}, false}, "2", "2"},
        {{"a value with a letter is taken as it is", MSG_UPDATE, {{TAG_COS, "R7"}}, {"action=13 priority=50"}}, "R7",
         "R7"},
        // The phone state file refuses a value that could forge a section; the room keeps it.
        {{"a value with a bracket", MSG_UPDATE, {{TAG_COS, "A]x"}}, {"action=13 priority=50"}}, "A]x", "R7"},
        {{"another message type is an update", 2042, {}, {"action=13 priority=50"}}, "A]x", "R7"},
        {{"room not found", MSG_UPDATE, {{TAG_ROOM, "7999"}, {TAG_COS, "3"}}, {}, false}, "A]x", "R7"},
    };
    PBXLinkYeastar driver(136, kLogId);
    for (const Case& c : cases) {
        RunChecked(driver, c.run);
        // Labels the two checks below with the case name, so a failing state check names its case.
        SCOPED_TRACE(c.run.name);
        EXPECT_EQ(FieldText(StoredMailbox("7101"), "room.restrict"), c.restrict);
        EXPECT_EQ(PhoneState("7101"), c.phoneState);
    }
    // These trace lines are gathered over the whole table: the "9" case gives the invalid-value
    // line and the 7999 case gives the missing-room line.
    EXPECT_TRUE(Traced("PBXLinkYeastar::update("));
    EXPECT_TRUE(Traced(") Phone restriction value 9 is not valid."));
    EXPECT_TRUE(Traced("Could not find room mailbox [7999]."));
}

// A check-in request gives the same single action 10 task whether it enters through checkIn or
// update.
TEST_F(YeastarDriver, CheckInIsUpdate) {
    PBXLinkYeastar driver(136, kLogId);
    for (const bool throughCheckIn : {true, false}) {
        SCOPED_TRACE(throughCheckIn ? "checkIn" : "update");
        // Empties the stored tasks so the second pass sees only its own call's task.
        ClearTasks();
        const PLUTIL::TagMessage request = Request(MSG_CHECK_IN, {});
        EXPECT_TRUE(throughCheckIn ? driver.checkIn(request) : driver.update(request));
        EXPECT_EQ(Tasks(), std::vector<std::string>{"action=10 priority=50"});
        // The count is one on both passes, so, like the tasks, it covers only the current pass.
        EXPECT_EQ(Signals("p1"), 1);
    }
}

// With "callaccttype" 1 the check-in code no longer counts, so the check-in keeps tag 4006's "3".
// That value is valid here because "3" is one of the two phone codes.
TEST_F(YeastarDriver, CheckInCodeCountsOnlyWithoutCallAccounting) {
    Replace("hostel", "1",
            R"({"_id": "1", "checkincode": "2", "callaccttype": 1,
                "phone": [{"pbxvalue": "2", "pos": 0}, {"pbxvalue": "3", "pos": 1}]})");
    PBXLinkYeastar driver(136, kLogId);
    RunChecked(driver, {"check-in takes tag 4006", MSG_CHECK_IN, {{TAG_COS, "3"}}, {"action=10 priority=50"}});
    EXPECT_EQ(FieldText(StoredMailbox("7101"), "room.restrict"), "3");
}

// A check-out reads no server, so a server 0 room gives no notice, while an update of that room
// does. An empty profile tag falls back to the tenant's profile.
TEST_F(YeastarDriver, CheckOutAndProfileFallback) {
    PBXLinkYeastar driver(136, kLogId);
    RunCases(driver, {
        {"check-out", MSG_CHECK_OUT, {}, {"action=11 priority=50"}},
        {"check-out of a room of server 0: no notice", MSG_CHECK_OUT, {{TAG_ROOM, "7401"}},
         {"action=11 mailbox=7401 priority=50"}},
        {"check-out without profile: the tenant's", MSG_CHECK_OUT, {{TAG_ROOM, "7501"}, {TAG_PROFILE_ID, ""}},
         {"action=11 mailbox=7501 taskref=pmitel priority=50"}},
        {"update without profile: the tenant's", MSG_UPDATE, {{TAG_ROOM, "7501"}, {TAG_PROFILE_ID, ""}},
         {"action=13 mailbox=7501 taskref=pmitel priority=50"}},
        {"a given profile wins", MSG_UPDATE, {{TAG_ROOM, "7501"}, {TAG_PROFILE_ID, "p2"}},
         {"action=13 mailbox=7501 taskref=p2 priority=50"}},
        {"tenant without profile: the post fails", MSG_CHECK_OUT, {{TAG_ROOM, "7601"}, {TAG_PROFILE_ID, ""}}, {}},
        {"check-out, room not found", MSG_CHECK_OUT, {{TAG_ROOM, "7999"}}, {}, false},
    });
    // This is checked before the update below, because that update is what writes the notice.
    EXPECT_TRUE(NotTraced("PMS server id not configured for room [7401]"));
    EXPECT_TRUE(Traced("PBXLinkYeastar::checkOut("));
    // Room 7601's tenant has no profile, so the post gets an empty profile id and returns 3
    // without writing.
    EXPECT_TRUE(Traced("Unable to post change to pbxlink for 7601 : error 3."));

    RunChecked(driver, {"update of a room of server 0", MSG_UPDATE, {{TAG_ROOM, "7401"}},
                   {"action=13 mailbox=7401 priority=50"}});
    EXPECT_TRUE(Traced("PMS server id not configured for room [7401]; assuming server 1."));
}

}  // namespace
