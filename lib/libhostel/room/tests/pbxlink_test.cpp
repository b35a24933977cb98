// The base PBX link driver and the factory: requests in, the tasks of "taskspbxlink" out, with the
// queue signals, the phone state file and the mailbox's restriction behind them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbaccess/pbxlinkrequest.h"
#include "driver_harness.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/guestroom.h"
#include "libhostel/linkfactory.h"
#include "libhostel/pbxlinkbase.h"
#include "testsupport/trace_files.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::DriverCase;
using ROOMTEST::DriverHarness;
using ROOMTEST::MSG_UPDATE;

namespace {

// Each code is checked twice: the static driverOf mapping, and the driver that create builds for
// it, which must keep the code and the log id it was given. Codes between the specific ones (102,
// 103, 105, 122, 128, 135, 138), the large code 100000 and negative codes all map to Base, and
// only 0 maps to None.
TEST(LinkFactory, ChoosesTheDriverByPbxType) {
    struct Case {
        int32_t code;
        LinkDriver driver;
    };
    // Some families take two codes: 104 and 118 both give Nortel, and 112 and 121 both give NEAX.
    const std::vector<Case> cases = {
        {0, LinkDriver::None},          {1, LinkDriver::Base},          {99, LinkDriver::Base},
        {100, LinkDriver::ACM},         {101, LinkDriver::Aeonix},      {102, LinkDriver::Base},
        {103, LinkDriver::Base},        {104, LinkDriver::Nortel},      {105, LinkDriver::Base},
        {108, LinkDriver::KTSI},        {111, LinkDriver::Mitel},       {112, LinkDriver::NEAX},
        {118, LinkDriver::Nortel},      {119, LinkDriver::AlcatelOXE},  {120, LinkDriver::AlcatelOXO},
        {121, LinkDriver::NEAX},        {122, LinkDriver::Base},        {123, LinkDriver::PanasonicKXNS},
        {124, LinkDriver::Toshiba},     {125, LinkDriver::Hitachi},     {126, LinkDriver::SamsungOS},
        {127, LinkDriver::SamsungSCM},  {128, LinkDriver::Base},        {130, LinkDriver::Grandstream},
        {133, LinkDriver::Matrix},      {134, LinkDriver::KarelBCS},    {135, LinkDriver::Base},
        {136, LinkDriver::Yeastar},     {137, LinkDriver::YeastarFIAS}, {138, LinkDriver::Base},
        {100000, LinkDriver::Base},     {-1, LinkDriver::Base},         {-100, LinkDriver::Base},
    };
    LinkAPIFactory factory;
    for (const Case& c : cases) {
        // Tags any failure with the code, because the loop checks every code inside one test.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(LinkAPIFactory::driverOf(c.code), c.driver);
        // The log id 1177 is read back through logIdGet, which shows that create hands it through
        // to the driver unchanged.
        const std::shared_ptr<PBXLinkBase> driver = factory.create(c.code, 1177);
        // For None, create returns an empty pointer, so no driver member can be checked.
        if (c.driver == LinkDriver::None) {
            EXPECT_FALSE(driver);
            continue;
        }
        ASSERT_TRUE(driver);
        EXPECT_EQ(driver->pbxTypeGet(), c.code);
        EXPECT_EQ(driver->logIdGet(), 1177);
        // A use count of 1 shows the factory keeps no copy of the driver it hands out.
        EXPECT_EQ(driver.use_count(), 1);
    }
}

// Server 1 of the fixtures: "checkincode" "2", "checkoutcode" " 3 ", phone codes 1, 2, 3 and 6.
TEST_F(DriverHarness, BaseCheckIn) {
    // Code 102 maps to Base, and the base class is built directly so that none of a family's
    // overrides take part.
    PBXLinkBase driver(102, kLogId);
    // A case lists its tasks in posting order, and a trailing false means the call must return
    // false. With checkincode "2" the restriction task carries group=2. A dnd of 3 becomes dnd=1
    // while 0 leaves the key out, so dnd is posted as a flag. The last two cases return true
    // although no task is stored.
    const std::vector<DriverCase> cases = {
        {"no dnd tag: only the check-in restriction", MSG_CHECK_IN, {}, {"action=5 group=2"}},
        {"dnd 0: the task carries no dnd", MSG_CHECK_IN, {{TAG_DND, "0"}}, {"action=5 group=2", "action=1"}},
        {"dnd 3", MSG_CHECK_IN, {{TAG_DND, "3"}}, {"action=5 group=2", "action=1 dnd=1"}},
        {"name, dnd and vip: the vip task carries the dnd",
         MSG_CHECK_IN,
         {{TAG_NAME_CHANGED, "Y"}, {TAG_DND, "1"}, {TAG_VIP, "true"}, {TAG_LANGUAGE, "2"}},
         {"action=4", "action=5 group=2", "action=1 dnd=1", "action=14 dnd=1"}},
        {"part of a move: no restriction", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}, {TAG_DND, "1"}},
         {"action=1 dnd=1"}},
        {"room not found", MSG_CHECK_IN, {{TAG_ROOM, "7999"}, {TAG_DND, "1"}}, {}, false},
        {"not a room mailbox", MSG_CHECK_IN, {{TAG_ROOM, "7200"}, {TAG_DND, "1"}}, {}, false},
        {"no profile: every post fails, still true", MSG_CHECK_IN, {{TAG_PROFILE_ID, ""}, {TAG_DND, "1"}}, {}},
        {"a profile without a switch writes nothing", MSG_CHECK_IN, {{TAG_PROFILE_ID, "p0"}, {TAG_DND, "1"}}, {}},
    };
    // Every case runs on this one driver object.
    for (const DriverCase& c : cases) RunCase(driver, c);
    // The trace lines build up across all the cases. The "error 3" line comes from the no-profile
    // case, whose room is 7101 because it names no TAG_ROOM.
    EXPECT_TRUE(Traced("PBXLinkBase::checkIn("));
    EXPECT_TRUE(Traced("Could not find room mailbox [7999]."));
    EXPECT_TRUE(Traced("Unable to post change to pbxlink for 7101 : error 3."));
}

// Check-out ignores the part-of-move and dnd tags and always posts three tasks. The restriction
// takes checkoutcode " 3 " as group=3, so the code is trimmed. An empty TAG_ROOM finds no room,
// and the call returns false.
TEST_F(DriverHarness, BaseCheckOut) {
    PBXLinkBase driver(102, kLogId);
    const std::vector<DriverCase> cases = {
        {"name, dnd off, then the check-out restriction", MSG_CHECK_OUT, {},
         {"action=4", "action=1", "action=5 group=3"}},
        {"part of a move changes nothing", MSG_CHECK_OUT, {{TAG_PART_OF_MOVE, "1"}, {TAG_DND, "1"}},
         {"action=4", "action=1", "action=5 group=3"}},
        {"room not found", MSG_CHECK_OUT, {{TAG_ROOM, ""}}, {}, false},
    };
    for (const DriverCase& c : cases) RunCase(driver, c);
}

// Server 1's phone codes are 1, 2, 3 and 6, so COS 6 posts a restriction and COS 9 posts nothing
// and is traced as not valid. Vip "N" and maid status "0" post nothing, while "3" and "Y" post. In
// the "everything" case the tasks come out in a fixed order whatever the order of the tags, and
// later tasks carry the dnd and mwi fields set for earlier ones. Message type 2042 is handled like
// an update, while a move posts nothing in the base driver.
TEST_F(DriverHarness, BaseUpdate) {
    PBXLinkBase driver(102, kLogId);
    const std::vector<DriverCase> cases = {
        {"nothing to tell", MSG_UPDATE, {}, {}},
        {"name", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}}, {"action=4"}},
        {"valid class of service", MSG_UPDATE, {{TAG_COS, "6"}}, {"action=5 group=6"}},
        {"invalid class of service", MSG_UPDATE, {{TAG_COS, "9"}}, {}},
        {"dnd 0", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=1"}},
        {"dnd 2", MSG_UPDATE, {{TAG_DND, "2"}}, {"action=1 dnd=1"}},
        {"vip", MSG_UPDATE, {{TAG_VIP, "Y"}}, {"action=14"}},
        {"vip false", MSG_UPDATE, {{TAG_VIP, "N"}}, {}},
        {"mwi 0: no mwi key", MSG_UPDATE, {{TAG_MWI, "0"}}, {"action=2"}},
        {"mwi 2", MSG_UPDATE, {{TAG_MWI, "2"}}, {"action=2 mwi=2"}},
        {"maid status 0", MSG_UPDATE, {{TAG_MAID_STATUS, "0"}}, {}},
        {"maid status 3", MSG_UPDATE, {{TAG_MAID_STATUS, "3"}}, {"action=16"}},
        {"maid status Y", MSG_UPDATE, {{TAG_MAID_STATUS, "Y"}}, {"action=16"}},
        {"everything, in order, fields carried",
         MSG_UPDATE,
         {{TAG_MAID_STATUS, "3"}, {TAG_MWI, "2"}, {TAG_VIP, "1"}, {TAG_DND, "1"}, {TAG_COS, "1"},
          {TAG_NAME_CHANGED, "1"}},
         {"action=4", "action=5 group=1", "action=1 dnd=1", "action=14 dnd=1", "action=2 dnd=1 mwi=2",
          "action=16 dnd=1 mwi=2"}},
        {"a room of server 0", MSG_UPDATE, {{TAG_ROOM, "7401"}, {TAG_DND, "1"}}, {"action=1 dnd=1 mailbox=7401"}},
        {"another message type", 2042, {{TAG_VIP, "1"}}, {"action=14"}},
        {"move and query post nothing", MSG_MOVE, {{TAG_DND, "1"}, {TAG_DESTINATION, "7102"}}, {}},
        {"no profile", MSG_UPDATE, {{TAG_PROFILE_ID, ""}, {TAG_VIP, "1"}, {TAG_COS, "2"}}, {}},
    };
    // One driver again handles every case, so the trace checks below cover lines from all of them.
    for (const DriverCase& c : cases) RunCase(driver, c);
    // The base query returns true for a known room.
    EXPECT_TRUE(driver.query(1, "7101"));
    // Written by the 7401 case, whose room has server id 0 and so is handled as server 1.
    EXPECT_TRUE(Traced("PMS server id not configured for room [7401]; assuming server 1."));
    EXPECT_TRUE(Traced("Phone restriction value [9] is not valid."));
}

// Server 1 gets call accounting type 1 here. Check-in then posts only the dnd task, and check-out
// posts no restriction, even though checkincode and checkoutcode are set.
TEST_F(DriverHarness, CodesCountOnlyWithoutCallAccounting) {
    PBXLinkBase driver(102, kLogId);
    Replace("hostel", "1",
            R"({"_id": "1", "checkincode": "2", "checkoutcode": "3", "callaccttype": 1,
                "phone": [{"pbxvalue": "2", "pos": 0}, {"pbxvalue": "3", "pos": 1}]})");
    RunCase(driver, {"check-in", MSG_CHECK_IN, {{TAG_DND, "1"}}, {"action=1 dnd=1"}});
    RunCase(driver, {"check-out", MSG_CHECK_OUT, {}, {"action=4", "action=1"}});

    // No configuration: the defaults, no code.
    Replace("hostel", "1", R"({"_id": "other"})");
    // Replacing server 1's document with one whose _id is "other" leaves no configuration for
    // server 1. The driver logs that it falls back to defaults, and the defaults carry no code, so
    // no restriction task appears.
    RunCase(driver, {"check-in without configuration", MSG_CHECK_IN, {{TAG_DND, "0"}}, {"action=1"}});
    EXPECT_TRUE(Traced("Could not read hospitality configuration for server 1; assuming default values."));
}

TEST_F(DriverHarness, RestrictionPostsRecordsAndSignals) {
    struct Case {
        const char* name;
        const char* room;
        const char* profile;
        const char* value;
        bool result;
        std::vector<std::string> tasks;
        const char* phoneState;  // CRL afterwards
        const char* restrict;    // the stored mailbox's "restrict" afterwards
        int signals;             // releases of the profile's queue
    };
    const std::vector<Case> cases = {
        {"valid value", "7101", "p1", "6", true, {"action=5 group=6"}, "6", "6", 1},
        {"not a phone code", "7102", "p1", "9", false, {}, "<none>", "", 0},
        {"empty value", "7102", "p1", "", false, {}, "<none>", "", 0},
        {"no such mailbox", "7999", "p1", "2", false, {}, "<none>", "<missing>", 0},
        // (a mailbox of another type has no room sub-document to store it in)
        {"any mailbox type", "7200", "p1", "2", true, {"action=5 group=2 mailbox=7200"}, "2", "<missing>", 1},
        {"failed post: nothing recorded", "7103", "", "2", true, {}, "<none>", "<missing>", 0},
        {"a profile without a switch cannot be told apart", "7401", "p0", "3", true, {}, "3", "3", 0},
    };
    PBXLinkBase driver(102, kLogId);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the tasks before each call means Tasks holds only what this call posted.
        ClearTasks();
        // Resets the harness room and profile on every pass so that no case inherits them from the
        // one before.
        room = "7101";
        profile = c.profile;
        EXPECT_EQ(driver.restrictionSet(c.room, c.profile, c.value), c.result);
        EXPECT_EQ(Tasks(), c.tasks);
        EXPECT_EQ(PhoneState(c.room), c.phoneState);
        EXPECT_EQ(FieldText(StoredMailbox(c.room), "room.restrict"), c.restrict);
        // The signal count is checked only for cases posting through p1, because that is the only
        // queue compared here.
        if (std::string(c.profile) == "p1") {
            EXPECT_EQ(Signals("p1"), c.signals);
        }
    }
    EXPECT_TRUE(Traced("PBXLinkBase::restrictionSet("));
    EXPECT_TRUE(Traced("Could not find room mailbox [7999]."));
    EXPECT_TRUE(Traced("Unable to post change to pbxlink for 7103 : error 3."));
}

// A driver whose restriction is its own: the base operations call it through the slot, and the
// shared routine takes its encoder.
class EncodingDriver : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;
    // Counts each call and hands restrictionApply an encoder, so the shared steps stay in the base
    // and only the text sent to the switch changes.
    bool restrictionSet(const std::string& room, const std::string& profileId, const std::string& value) override {
        ++calls;
        return restrictionApply(
            room, profileId, value,
            [](const std::string& v, const DBACCESS::PLMailbox& mailbox, const DBACCESS::PLHostel&) {
                // When the mailbox blocks calls, the value gets a "5" in front: "3" on such a room
                // becomes "53", and any other room keeps "3".
                return mailbox.callblocking.value ? "5" + v : v;
            },
            PL_FUNC, __LINE__);
    }
    // Counts how often the base operations reach this override through the virtual slot.
    int calls = 0;
};

// The check-in on 7101 goes through the override once with an unchanged value (group=2). The
// update on 7102 then sends "53" to the task and the phone state file, while the mailbox keeps the
// raw "3".
TEST_F(DriverHarness, OwnRestrictionRunsThroughTheSlotWithItsEncoder) {
    EncodingDriver driver(112, kLogId);
    RunCase(driver, {"check-in", MSG_CHECK_IN, {{TAG_DND, "1"}}, {"action=5 group=2", "action=1 dnd=1"}});
    EXPECT_EQ(driver.calls, 1);
    // 7102 blocks calls: the task and the phone state get the encoded text, the mailbox the value.
    room = "7102";
    RunCase(driver, {"update of a blocking room", MSG_UPDATE, {{TAG_COS, "3"}}, {"action=5 group=53"}});
    EXPECT_EQ(driver.calls, 2);
    EXPECT_EQ(PhoneState("7102"), "53");
    EXPECT_EQ(FieldText(StoredMailbox("7102"), "room.restrict"), "3");
}

// A driver shaped like the switch families' ones: a move of its own, and an update that falls back
// to the profile of the room's tenant and names its change in the failure line.
class SampleDriver : public PBXLinkBase {
public:
    using PBXLinkBase::PBXLinkBase;
    // moveRoomsFind fills both rooms. When one is not found it logs with the "Move failed: "
    // prefix and returns false, and no task is posted. Otherwise one move task is posted for the
    // source, naming the destination in tomailbox.
    bool move(const PLUTIL::TagMessage& request) override {
        std::string source;
        std::string destination;
        if (!moveRoomsFind(request, source, destination, PL_FUNC, __LINE__, true, "Move failed: ")) return false;
        DBACCESS::PBXLinkRequest task;
        task.tomailbox = destination;
        post(task, tagText(request, TAG_PROFILE_ID), source, DBACCESS::PBXACTION_MOVE, PL_FUNC, __LINE__);
        return true;
    }
    // An unknown room ends the update with false. An empty profile id is replaced by
    // profileFallback using the room's tenant. The extra "name change" argument is the text that
    // appears in the post-failure trace line.
    bool update(const PLUTIL::TagMessage& request) override {
        const std::string room = tagText(request, TAG_ROOM);
        const std::unique_ptr<GuestRoom> guestRoom = roomFind(room, PL_FUNC, __LINE__);
        if (!guestRoom) return false;
        const std::string profileId = profileFallback(tagText(request, TAG_PROFILE_ID), *guestRoom);
        DBACCESS::PBXLinkRequest task;
        // Priority 50 shows up as priority=50 in the stored task.
        task.priority.Set(50);
        post(task, profileId, room, DBACCESS::PBXACTION_UPDATE, PL_FUNC, __LINE__, "name change");
        return true;
    }
};

// Room 7401 has server id 0, so it is handled as server 1 and traced as such. Destination 7200 is
// not a room mailbox, so the move fails. For 7601 the tenant cannot be read, the post fails with
// the "name change" text in its trace line, and the update still returns true.
TEST_F(DriverHarness, SharedStepsOfMovesAndProfileFallback) {
    SampleDriver driver(101, kLogId);
    const std::vector<DriverCase> cases = {
        {"move", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {"action=12 tomailbox=7102"}},
        {"move from a room of server 0", MSG_MOVE, {{TAG_ROOM, "7401"}, {TAG_DESTINATION, "7101"}},
         {"action=12 tomailbox=7101 mailbox=7401"}},
        {"source missing", MSG_MOVE, {{TAG_ROOM, "7999"}, {TAG_DESTINATION, "7998"}}, {}, false},
        {"destination missing", MSG_MOVE, {{TAG_DESTINATION, "7200"}}, {}, false},
        {"profile given", MSG_UPDATE, {{TAG_PROFILE_ID, "p2"}}, {"action=13 taskref=p2 priority=50"}},
        {"no profile: the tenant's", MSG_UPDATE, {{TAG_PROFILE_ID, ""}}, {"action=13 priority=50"}},
        {"no profile, tenant unreadable", MSG_UPDATE, {{TAG_ROOM, "7601"}, {TAG_PROFILE_ID, ""}}, {}},
    };
    for (const DriverCase& c : cases) RunCase(driver, c);
    EXPECT_TRUE(Traced("SampleDriver::move("));
    EXPECT_TRUE(Traced("Move failed: Could not find source room mailbox [7999]."));
    EXPECT_TRUE(Traced("Move failed: Could not find destination room mailbox [7200]."));
    EXPECT_TRUE(Traced("PMS server id not configured for room [7401]; assuming server 1."));
    EXPECT_TRUE(Traced("Unable to post name change to pbxlink for 7601 : error 3."));
}

// The stored task takes maxretries 5, interval 30 and version 100 from the profile it is posted
// through. Only p1's queue is signalled, once.
TEST_F(DriverHarness, TasksCarryTheProfilesRetrySettings) {
    PBXLinkBase driver(102, kLogId);
    RunCase(driver, {"dnd", MSG_UPDATE, {{TAG_DND, "1"}}, {"action=1 dnd=1"}});
    const auto tasks = Stored("taskspbxlink");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(FieldText(tasks.front(), "maxretries"), "5");
    EXPECT_EQ(FieldText(tasks.front(), "interval"), "30");
    EXPECT_EQ(FieldText(tasks.front(), "version"), "100");
    EXPECT_EQ(Signals("p1"), 1);
    EXPECT_EQ(Signals("p2"), 0);
}

}  // namespace

// sponsorSet saves the room: the dirty flag is set, and a failed save leaves it set.
TEST_F(DriverHarness, SponsorSetMarksTheRoomDirtyUntilItIsSaved) {
    // The dirty flag is set before the save and cleared only by a successful one. A refusing
    // server and a closed connection both leave the flag set and the stored sponsor unchanged.
    struct Case {
        const char* name;
        bool fault;  // every command fails while it saves
        bool closed;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"saved", false, false, true},
        {"refused by the server", true, false, false},
        {"connection closed", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuestRoom r("7102", kLogId, 0, false);
        ASSERT_TRUE(r.found);
        ASSERT_FALSE(r.dirty);
        const std::string before = r.sponsorGet();
        // Appending "1" makes the new sponsor differ from the stored one, so the stored field
        // shows whether the save happened.
        const std::string guest = before + "1";
        if (c.fault)
            Faults().armFrom(c.closed ? TESTSUPPORT::FaultKind::CloseConnection : TESTSUPPORT::FaultKind::ServerError,
                             1);
        EXPECT_EQ(r.sponsorSet(guest), c.saved);
        // Faults are turned off before the checks, so that reading the stored mailbox back is not
        // failed as well.
        Faults().off();
        EXPECT_EQ(r.dirty, !c.saved);
        EXPECT_EQ(FieldText(StoredMailbox("7102"), "sponsor"), c.saved ? guest : before);
    }
}

// Every line of a driver goes to the driver's log, also the refusal to record a class of service
// that would forge the phone state file; and the status query looks the room's tenant up as stored.
TEST_F(DriverHarness, DriversLogUnderTheirOwnIdAndQueryTheTenantAsStored) {
    // The drivers are made with log id 1102, which is opened as "DRIVERLOG". If there is no
    // default module yet, kLogId becomes the default, so a line that misses the driver's log lands
    // in another file and is counted below.
    constexpr int32_t kDriverLog = 1102;
    PLUTIL::Logs().OpenLog(false, static_cast<uint32_t>(kDriverLog), "DRIVERLOG");
    if (PLUTIL::LogsControl::DefaultModule() == 0) PLUTIL::LogsControl::SetDefaultModule(kLogId);
    // The check-in code "2]" and the phone code "9]" contain a bracket, which the phone state file
    // refuses. Each driver still posts its task, but no phone state is written and a "not
    // recorded" line is logged.
    Replace("hostel", "1",
            R"({"_id": "1", "checkincode": "2]", "callaccttype": 0,
                "phone": [{"pbxvalue": "2", "pos": 0}, {"pbxvalue": "9]", "pos": 1}]})");
    struct LineCase {
        const char* name;
        int32_t code;
        std::function<bool(PBXLinkBase&)> call;
    };
    const std::vector<LineCase> lines = {
        {"base restriction", 102, [](PBXLinkBase& d) { return d.restrictionSet("7101", "p1", "9]"); }},
        {"Aeonix check-in code", 101,
         [](PBXLinkBase& d) {
             PLUTIL::TagMessage m(MSG_CHECK_IN);
             m.SetString(TAG_ROOM, "7101");
             m.SetString(TAG_PROFILE_ID, "p1");
             return d.checkIn(m);
         }},
        {"Yeastar class of service", 136,
         [](PBXLinkBase& d) {
             PLUTIL::TagMessage m(MSG_UPDATE);
             m.SetString(TAG_ROOM, "7101");
             m.SetString(TAG_PROFILE_ID, "p1");
             m.SetString(TAG_COS, "9]");
             return d.update(m);
         }},
    };
    LinkAPIFactory factory;
    for (const LineCase& c : lines) {
        SCOPED_TRACE(c.name);
        ClearTasks();
        const std::shared_ptr<PBXLinkBase> driver = factory.create(c.code, kDriverLog);
        EXPECT_TRUE(c.call(*driver));
        EXPECT_FALSE(Tasks().empty());
        EXPECT_EQ(PhoneState("7101"), "<none>");
    }
    // The refusals stand in the driver's trace file, and in no other.
    const std::string all = TraceNow();
    std::map<std::string, std::size_t> refusals;  // file name -> refusal lines in it
    // Counts the "not recorded" lines in each .ltt trace file, keyed by the first nine characters
    // of the file name, which is exactly "DRIVERLOG".
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path())) {
        if (entry.path().extension() != ".ltt") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::size_t at = text.find("not recorded"); at != std::string::npos; at = text.find("not recorded", at + 1))
            ++refusals[entry.path().stem().string().substr(0, 9)];
    }
    // Exactly one refusal per call is expected, all of them in DRIVERLOG. The whole trace is
    // printed when this fails.
    EXPECT_EQ(refusals, (std::map<std::string, std::size_t>{{"DRIVERLOG", lines.size()}})) << all;

    // The room's tenant " t9 " is looked up as it stands, not as "t9".
    Insert("tenant", R"({"_id": " t9 ", "name": "Padded", "pmsid": 1, "profileid": "p2"})");
    Insert("tenant", R"({"_id": "t9", "name": "Trimmed", "pmsid": 1, "profileid": "p1"})");
    Insert("mailbox", R"({"_id": "7901", "type": 5, "tenantid": " t9 ", "room": {"occupied": true}})");
    struct QueryCase {
        const char* name;
        int32_t code;
        uint32_t type;
    };
    for (const QueryCase& c : std::vector<QueryCase>{{"Samsung SCM", 127, 1}, {"Samsung OS", 126, 1}}) {
        SCOPED_TRACE(c.name);
        ClearTasks();
        // For both Samsung codes, a status query of type 1 on 7901 returns true and posts one
        // task.
        EXPECT_TRUE(factory.create(c.code, kDriverLog)->query(c.type, "7901"));
        const auto tasks = Stored("taskspbxlink");
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(FieldText(tasks[0], "taskref"), "p2");
    }
}
