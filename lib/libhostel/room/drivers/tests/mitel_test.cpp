// The Mitel driver: the check-in or check-out task at priority 50, the name task after it at 20,
// restrictions through the base driver.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "drivers_d2_cases.h"
#include "libhostel/pbxlink_mitel.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::DriverCase;
using ROOMTEST::DriverTable;
using ROOMTEST::MSG_UPDATE;

namespace {

// Server 1 of the fixtures: "checkincode" "2", "checkoutcode" " 3 ", phone codes 1, 2, 3 and 6.
TEST_F(DriverTable, MitelOperations) {
    // PBX id 111; the case titles give the priorities, 50 for check-in and check-out and 20 for
    // the name task.
    PBXLinkMitel driver(111, kLogId);
    // The check-in or check-out task carries priority=50, and the name task follows with no
    // priority field. The check-in or check-out code comes last as a restriction. A check-in
    // inside a move skips the restriction, but a check-out inside a move does not. An update posts
    // only for a name change or a valid class of service. Room 7401 has no server set and falls
    // back to server 1.
    const std::vector<DriverCase> cases = {
        {"check-in with a name: 10 at 50, 4 at 20, then the check-in restriction", MSG_CHECK_IN,
         {{TAG_NAME_CHANGED, "1"}}, {"action=10 priority=50", "action=4", "action=5 group=2"}},
        {"check-in without a name", MSG_CHECK_IN, {{TAG_DND, "1"}, {TAG_VIP, "1"}},
         {"action=10 priority=50", "action=5 group=2"}},
        {"check-in of a move: no restriction", MSG_CHECK_IN, {{TAG_NAME_CHANGED, "1"}, {TAG_PART_OF_MOVE, "1"}},
         {"action=10 priority=50", "action=4"}},
        {"check-out: 11 at 50, 4 at 20, the check-out restriction", MSG_CHECK_OUT, {{TAG_PART_OF_MOVE, "1"}},
         {"action=11 priority=50", "action=4", "action=5 group=3"}},
        {"update without name or value", MSG_UPDATE, {{TAG_DND, "1"}, {TAG_VIP, "1"}, {TAG_MWI, "1"}}, {}},
        {"update: name at the default priority", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}}, {"action=4"}},
        {"update: name and value", MSG_UPDATE, {{TAG_COS, "6"}, {TAG_NAME_CHANGED, "1"}},
         {"action=4", "action=5 group=6"}},
        {"update: invalid value", MSG_UPDATE, {{TAG_COS, "5"}}, {}},
        {"room not found", MSG_CHECK_OUT, {{TAG_ROOM, "7999"}}, {}, false},
        {"room of server 0", MSG_CHECK_IN, {{TAG_ROOM, "7401"}, {TAG_PART_OF_MOVE, "1"}},
         {"action=10 mailbox=7401 priority=50"}},
        {"no profile: every post fails, still true", MSG_CHECK_IN, {{TAG_PROFILE_ID, ""}, {TAG_NAME_CHANGED, "1"}},
         {}},
        {"move: nothing", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {}},
    };
    RunCases(driver, cases);
    EXPECT_TRUE(Traced("PBXLinkMitel::checkOut("));
    EXPECT_TRUE(Traced("PMS server id not configured for room [7401]; assuming server 1."));
    EXPECT_TRUE(Traced("PBXLinkBase::restrictionSet("));
    // The failed check-in post does not stop the name post: two failure lines of the check-in.
    std::istringstream trace(TraceNow());
    int failures = 0;
    for (std::string line; std::getline(trace, line);)
        if (line.find("PBXLinkMitel::checkIn(") != std::string::npos &&
            line.find("Unable to post change to pbxlink for 7101 : error 3.") != std::string::npos)
            ++failures;
    EXPECT_EQ(failures, 2);
}

}  // namespace
