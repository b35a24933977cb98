// PBX type 119: one task per operation with the class of service and the guest id, and the GPIN
// management switch of the profile deciding how room moves go out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libhostel/pbxlink_alcateloxe.h"
#include "switch_driver_test.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::DriverCase;
using ROOMTEST::MSG_UPDATE;

namespace {

class AlcatelOXEDriver : public ROOMTEST::SwitchDriverTest {
protected:
    // Built with PBX id 119 and the harness log id; gtest builds a new fixture, and so a new
    // driver, for each test.
    PBXLinkAlcatelOXE driver{119, kLogId};
    // The profile of tenant t1 (and of the requests) with GPIN management on.
    void GpinOn() {
        // Overwrites profile p1 in the store with an override that sets gpinenabled to true. A
        // test must call this before running its cases, or the cases run with GPIN management off.
        Replace("profile", "p1",
                R"({"_id": "p1", "name": "Main PBX", "pbxid": 119, "pbxlink": {"override": {"gpinenabled": true}}})");
    }
};

// Cases that go out the same with GPIN management on or off.
const std::vector<DriverCase>& PlainCases() {
    // Built once on first use and returned by reference, so GpinOff and GpinOn run the same list.
    // An update posts its one task when DND (even "0"), a name change, VIP or a valid class of
    // service is present. A class of service outside the phone codes, such as 9, is dropped from
    // the task, and when it is the only change nothing is posted. Only the room-not-found case
    // expects the call to return false.
    static const std::vector<DriverCase> cases = {
        {"check-in: the code as group", MSG_CHECK_IN, {{TAG_DND, "1"}, {TAG_NAME_CHANGED, "1"}},
         {"action=10 group=2"}},
        {"check-in with a guest id", MSG_CHECK_IN, {{TAG_GUEST_ID, "G77"}}, {"action=10 did=G77 group=2"}},
        {"check-out", MSG_CHECK_OUT, {}, {"action=11"}},
        {"check-out with a guest id", MSG_CHECK_OUT, {{TAG_GUEST_ID, "G78"}}, {"action=11 did=G78"}},
        {"update: dnd 0 alone sends the state without dnd", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=13"}},
        {"update: valid value", MSG_UPDATE, {{TAG_COS, "6"}, {TAG_GUEST_ID, "G79"}}, {"action=13 did=G79 group=6"}},
        {"update: name", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}}, {"action=13"}},
        {"update: vip", MSG_UPDATE, {{TAG_VIP, "1"}}, {"action=13"}},
        {"update: invalid value alone", MSG_UPDATE, {{TAG_COS, "9"}}, {}},
        {"update: invalid value dropped", MSG_UPDATE, {{TAG_COS, "9"}, {TAG_VIP, "1"}}, {"action=13"}},
        {"update: language, mwi and maid status are no change", MSG_UPDATE,
         {{TAG_LANGUAGE, "2"}, {TAG_MWI, "1"}, {TAG_MAID_STATUS, "1"}}, {}},
        {"room not found", MSG_CHECK_OUT, {{TAG_ROOM, "7999"}}, {}, false},
    };
    return cases;
}

// With GPIN management off, check-in, check-out and update steps tagged as part of a move go out
// as ordinary steps. The move operation itself returns false and posts nothing, both when GPIN is
// off and when its profile cannot be read.
TEST_F(AlcatelOXEDriver, GpinOff) {
    RunCases(driver, PlainCases());
    const std::vector<DriverCase> cases = {
        {"check-in of a move goes out", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}}, {"action=10 group=2"}},
        {"check-out of a move goes out", MSG_CHECK_OUT, {{TAG_PART_OF_MOVE, "1"}}, {"action=11"}},
        {"update of a move goes out", MSG_UPDATE, {{TAG_PART_OF_MOVE, "1"}, {TAG_VIP, "1"}}, {"action=13"}},
        {"move refused", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {}, false},
        {"move with an unknown profile", MSG_MOVE, {{TAG_PROFILE_ID, "pmissing"}, {TAG_DESTINATION, "7102"}}, {},
         false},
    };
    RunCases(driver, cases);
    // The refusals must run inside move. The two traced reasons tell GPIN being off apart from the
    // unreadable profile pmissing.
    EXPECT_TRUE(Traced("PBXLinkAlcatelOXE::move("));
    EXPECT_TRUE(Traced("Sending Move to PBXLink only supported if GPIN management is enabled for the PBX."));
    EXPECT_TRUE(Traced("Sending Move to PBXLink failed; could not read the profile [pmissing]."));
}

// With GPIN management on, the plain cases post exactly as before. Move steps post nothing but
// still return true, and a move posts one task with the destination mailbox, the guest id when one
// is given, and the source mailbox for room 7401. A missing source or destination makes the move
// return false.
TEST_F(AlcatelOXEDriver, GpinOn) {
    GpinOn();
    RunCases(driver, PlainCases());
    // TAG_PART_OF_MOVE "Y" counts as part of a move just as "1" does.
    const std::vector<DriverCase> cases = {
        {"check-in of a move ignored", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}}, {}},
        {"check-out of a move ignored", MSG_CHECK_OUT, {{TAG_PART_OF_MOVE, "Y"}}, {}},
        {"update of a move ignored", MSG_UPDATE, {{TAG_PART_OF_MOVE, "1"}, {TAG_VIP, "1"}}, {}},
        {"move", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {"action=12 tomailbox=7102"}},
        {"move with a guest id", MSG_MOVE, {{TAG_DESTINATION, "7102"}, {TAG_GUEST_ID, "G80"}},
         {"action=12 did=G80 tomailbox=7102"}},
        {"move from a room of server 0", MSG_MOVE, {{TAG_ROOM, "7401"}, {TAG_DESTINATION, "7102"}},
         {"action=12 tomailbox=7102 mailbox=7401"}},
        {"move to a missing room", MSG_MOVE, {{TAG_DESTINATION, "7999"}}, {}, false},
        {"move from a missing room", MSG_MOVE, {{TAG_ROOM, "7998"}, {TAG_DESTINATION, "7102"}}, {}, false},
    };
    RunCases(driver, cases);
    // Each ignoring branch must be traced from within its own operation, checkIn, checkOut or
    // update.
    for (const char* operation : {"checkIn", "checkOut", "update"}) EXPECT_TRUE(Traced("PBXLinkAlcatelOXE::" + std::string(operation) + "("));
    EXPECT_TRUE(Traced("Check in for room move is ignored for Alcatel OXE when GPIN is enabled; the move already "
                       "handled things."));
    EXPECT_TRUE(Traced("Check out for room move is ignored for Alcatel OXE when GPIN is enabled;"));
    EXPECT_TRUE(Traced("Update for room move is ignored for Alcatel OXE when GPIN is enabled;"));
    // The two failure texts tell a missing destination (7999) apart from a missing source (7998).
    EXPECT_TRUE(Traced("Sending Move to PBXLink failed: Could not find destination room mailbox [7999]."));
    EXPECT_TRUE(Traced("Sending Move to PBXLink failed: Could not find source room mailbox [7998]."));
    // A move takes no server step.
    EXPECT_EQ(TraceNow().find("PMS server id not configured for room [7401]"), std::string::npos);
}

// Room 7401 has no PMS server set. A check-out does not touch the server and records no phone
// state. A check-in whose post fails records nothing. Only a check-in that posts records its code
// "2", and it traces the fallback to server 1. A later update sends class of service 6 but changes
// neither the phone state nor the mailbox.
TEST_F(AlcatelOXEDriver, CheckInCodeRecordedOnceOnly) {
    // The cases below give no TAG_ROOM and expect their effects on 7401, the room set here.
    room = "7401";  // server 0
    RunCases(driver, {{"check-out: no server step, no phone state", MSG_CHECK_OUT, {}, {"action=11"}}});
    EXPECT_EQ(PhoneState("7401"), "<none>");
    EXPECT_EQ(TraceNow().find("PMS server id not configured for room [7401]"), std::string::npos);
    RunCases(driver, {{"failed check-in: nothing recorded", MSG_CHECK_IN, {{TAG_PROFILE_ID, ""}}, {}}});
    EXPECT_EQ(PhoneState("7401"), "<none>");
    RunCases(driver, {{"check-in records the code", MSG_CHECK_IN, {}, {"action=10 group=2"}}});
    EXPECT_EQ(PhoneState("7401"), "2");
    EXPECT_TRUE(Traced("PBXLinkAlcatelOXE::checkIn("));
    EXPECT_TRUE(Traced("PMS server id not configured for room [7401]; assuming server 1."));
    RunCases(driver, {{"an update value is not recorded", MSG_UPDATE, {{TAG_COS, "6"}}, {"action=13 group=6"}}});
    EXPECT_EQ(PhoneState("7401"), "2");
    // Neither check-in nor update writes room.restrict on the stored mailbox for this driver.
    EXPECT_EQ(FieldText(StoredMailbox("7401"), "room.restrict"), "<missing>");
}

// After ForgingCheckInCode, the check-in still returns true and posts tasks. Yet no phone state
// entry appears for the case's room or for room 7102.
TEST_F(AlcatelOXEDriver, CheckInCodeCannotForgeThePhoneState) {
    ForgingCheckInCode();
    EXPECT_TRUE(Run(driver, Request(MSG_CHECK_IN, {})));
    EXPECT_FALSE(Tasks().empty());
    EXPECT_EQ(PhoneState(room), "<none>");
    EXPECT_EQ(PhoneState("7102"), "<none>");
}

// With GPIN management on, the steps of a move are left to the move. A fault of any read (the
// profile's among them) either leaves them so or is told as a task not stored: never a check-in,
// check-out or update posted for a move as if GPIN management were off.
TEST_F(AlcatelOXEDriver, AMoveStepWhoseProfileCannotBeReadPostsNothing) {
    GpinOn();
    // Repeats the sweep for each kind of move step. Each request is tagged as part of a move and
    // carries VIP, which would post an update if GPIN management were off.
    for (const int32_t type : std::vector<int32_t>{PELMORA::HOSTEL::MSG_CHECK_IN, PELMORA::HOSTEL::MSG_CHECK_OUT, MSG_UPDATE}) {
        SCOPED_TRACE(type);
        const PLUTIL::TagMessage request = Request(type, {{TAG_PART_OF_MOVE, "1"}, {TAG_VIP, "1"}});
        bool answered = false;
        FaultRuns runs;
        runs.closed = 1;
        SweepFaults([&] { ClearTasks(); },
                    [&] {
                        // Clears the store-failure flag before each run, so a failure from an
                        // earlier fault run cannot mark this run as unanswered.
                        driver.storeFailureClear();
                        // A run counts as answered only when it returns true and no store failed.
                        // A run whose task failed to store is not held to the no-task check below.
                        answered = Run(driver, request) && !driver.storeFailed();
                    },
                    [&](const Fault& fault) {
                        // For a fault with a negative command, the run must be answered.
                        if (fault.command < 0) EXPECT_TRUE(answered);
                        // Any answered run must leave the task list empty; one posted task means a
                        // move step went out as if GPIN were off.
                        if (answered) EXPECT_TRUE(Tasks().empty()) << "a step of the move was posted";
                    },
                    runs);
    }
}

}  // namespace
