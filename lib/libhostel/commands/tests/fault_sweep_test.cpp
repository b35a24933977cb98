// The fault-sweep support itself: a wrong count, a fault at the wrong command or an invariant
// check that misses a loss would make every sweep pass for nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbaccess/mongodbaccess.h"
#include "testsupport/doc_fields.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/hotel_testbed.h"
#include "testsupport/minimongod_fixture.h"

namespace {

using TESTSUPPORT::FaultInjector;
using TESTSUPPORT::FaultKind;
using TESTSUPPORT::HotelInvariants;
using TESTSUPPORT::HotelTestbed;

// SampleEvenly picks at most `most` of the numbers 1..total, keeping both ends. Total 0 gives
// none, and total ≤ most gives all of them. For 100 by 4 the steps are (100-1)/(4-1) = 33, giving
// 1, 34, 67, 100.
TEST(FaultSweepSupport, SampleEvenlyKeepsBothEndsAndSpreadsTheRest) {
    struct Case {
        int64_t total, most;
        std::vector<int64_t> want;
    };
    const Case cases[] = {
        {0, 10, {}},
        {1, 10, {1}},
        {4, 10, {1, 2, 3, 4}},
        {10, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {11, 3, {1, 6, 11}},
        {100, 4, {1, 34, 67, 100}},
        {1000, 2, {1, 1000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TESTSUPPORT::SampleEvenly(c.total, c.most), c.want) << c.total << " by " << c.most;
}

// Each test gets a fresh MiniMongod loaded with the hotel fixtures. faults is built from mongo's
// address, so mongo must be declared first, and it is.
class FaultSweepServer : public ::testing::Test {
protected:
    FaultSweepServer() : mongo(Options()), faults(mongo.address()) {}

    static TESTSUPPORT::MiniMongod::Options Options() {
        TESTSUPPORT::MiniMongod::Options o;
        o.fixtures.push_back(std::string(CORVEL_SOURCE_DIR) + "/tests/support/testbed/hotel_fixtures.json");
        return o;
    }

    // Finds one tenant; "ok", "error" (server) or "closed" (network).
    std::string FindOnce(DBACCESS::MongoConnection& c) {
        // A DBACCESS::MongoDBException is caught first, so a server error is told apart from any
        // other Poco::Exception. A find that matches nothing, or more than one tenant, gives
        // "none".
        try {
            int found = 0;
            c.Find("corvel", "tenant", *HotelTestbed::document(R"({"_id": "hotel"})"), DBACCESS::FindOptions(),
                   [&](const Poco::MongoDB::Document::Ptr&) { ++found; });
            return found == 1 ? "ok" : "none";
        } catch (const DBACCESS::MongoDBException&) {
            return "error";
        } catch (const Poco::Exception&) {
            return "closed";
        }
    }

    // An empty error text means the update succeeded.
    std::string Writes(const std::string& collection, const std::string& filter, const std::string& update) {
        DBACCESS::MongoConnection c(mongo.address());
        return c.Update("corvel", collection, *HotelTestbed::document(filter), *HotelTestbed::document(update), false)
            .error;
    }

    TESTSUPPORT::MiniMongod mongo;
    FaultInjector faults;
};

TEST_F(FaultSweepServer, CountsThenFailsExactlyTheNthCommand) {
    DBACCESS::MongoConnection c(mongo.address());
    // Counting lets every command through and returns how many ran. arm(kind, n) then fails the
    // nth command after arming.
    faults.startCounting();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FindOnce(c), "ok") << "counting fails nothing";
    EXPECT_EQ(faults.stopCounting(), 3);

    // A server error fails only the second command; the third succeeds again.
    faults.arm(FaultKind::ServerError, 2);
    EXPECT_EQ(FindOnce(c), "ok");
    EXPECT_EQ(FindOnce(c), "error");
    EXPECT_EQ(FindOnce(c), "ok") << "a server error fails one command only";
    faults.off();

    // A cut connection goes on failing commands, new connections included, until off(). off()
    // returns how many commands it saw.
    faults.arm(FaultKind::CloseConnection, 2);
    EXPECT_EQ(FindOnce(c), "ok");
    EXPECT_EQ(FindOnce(c), "closed");
    DBACCESS::MongoConnection next(mongo.address());
    EXPECT_EQ(FindOnce(next), "closed") << "a new connection is cut too while the point is on";
    EXPECT_GE(faults.off(), 3) << "the driver may retry a cut read once";
    DBACCESS::MongoConnection after(mongo.address());
    EXPECT_EQ(FindOnce(after), "ok");
}

TEST_F(FaultSweepServer, InvariantsNameEachLossAndPassWhatTheCallerAllows) {
    DBACCESS::MongoConnection c(mongo.address());
    // Group 7001 starts with members 1201 and 1202, so the updates below can take one away.
    c.Insert("corvel", "group", *HotelTestbed::document(R"({"_id": "7001", "type": 6, "members": [
        {"definition": "1201", "type": 0}, {"definition": "1202", "type": 0}]})"));
    const HotelInvariants before = HotelInvariants::Read(mongo.address());
    // Two reads of an unchanged database report no violations.
    EXPECT_EQ(before.violations(HotelInvariants::Read(mongo.address())), "");

    // Four separate losses: a dropped group member, a room moved to another tenant, a room number
    // unset, and a DID pointed at another room.
    EXPECT_EQ(Writes("group", R"({"_id": "7001"})", R"({"$set": {"members": [{"definition": "1201", "type": 0}]}})"), "");
    EXPECT_EQ(Writes("mailbox", R"({"_id": "1203"})", R"({"$set": {"tenantid": "annex"}})"), "");
    EXPECT_EQ(Writes("mailbox", R"({"_id": "2201"})", R"({"$unset": {"number": ""}})"), "");
    EXPECT_EQ(Writes("guestdid", R"({"_id": "5550100"})", R"({"$set": {"mailbox": "1201"}})"), "");
    const HotelInvariants after = HotelInvariants::Read(mongo.address());

    // Each loss gets its own line, and a room is shown as number/tenant/type, with <missing> for
    // an absent number.
    EXPECT_EQ(before.violations(after), "group 7001 lost member 1202\n"
                                        "room mailbox 1203 was 1203/hotel/5, is 1203/annex/5\n"
                                        "room mailbox 2201 was 2201/annex/5, is <missing>/annex/5\n"
                                        "DID 5550100 names room 1201 that the run did not bind it to\n");
    HotelInvariants::Allowed allowed;
    // An empty group id excuses 1202 leaving any group, and bindDid("1201") excuses a DID bound to
    // room 1201. The room changes stay reported.
    allowed.removeMember("", "1202").bindDid("1201");
    EXPECT_EQ(before.violations(after, allowed), "room mailbox 1203 was 1203/hotel/5, is 1203/annex/5\n"
                                                 "room mailbox 2201 was 2201/annex/5, is <missing>/annex/5\n");
    HotelInvariants::Allowed other;
    // Allowances for another group (7002), another DID (5550101) or another room (1202) excuse
    // nothing here.
    other.removeMember("7002", "1202").bindDid("1201", "5550101").bindDid("1202");
    EXPECT_NE(before.violations(after, other).find("group 7001 lost member 1202"), std::string::npos);
    EXPECT_NE(before.violations(after, other).find("DID 5550100"), std::string::npos);

    // A deleted group is reported with its remaining member 1201, and a deleted room as gone. The
    // allowance excuses neither.
    c.Delete("corvel", "group", *HotelTestbed::document(R"({"_id": "7001"})"));
    c.Delete("corvel", "mailbox", *HotelTestbed::document(R"({"_id": "1201"})"));
    EXPECT_EQ(before.violations(HotelInvariants::Read(mongo.address()), allowed),
              "group 7001 is gone with member 1201\n"
              "room mailbox 1201 is gone or no longer a room\n"
              "room mailbox 1203 was 1203/hotel/5, is 1203/annex/5\n"
              "room mailbox 2201 was 2201/annex/5, is <missing>/annex/5\n");
}

// A room the run checked in (vacant before, or a new check-in stamp) of a tenant with a PBX
// profile needs a new PBX link task and a new successful check-in report; a room that stayed
// occupied, or whose tenant's profile has no PBX type, is not asked.
TEST_F(FaultSweepServer, UnfinishedNamesACheckedInRoomWithoutItsTasksOrReport) {
    DBACCESS::MongoConnection c(mongo.address());
    // With pbxid 0 this profile has no PBX type. Room 2201 is not asked for tasks or a report in
    // the expected output.
    EXPECT_EQ(Writes("profile", R"({"_id": "pbx2"})", R"({"$set": {"pbxid": 0}})"), "");
    const HotelInvariants before = HotelInvariants::Read(mongo.address());
    EXPECT_EQ(before.unfinished(HotelInvariants::Read(mongo.address())), "");

    // Setting occupied and a new check-in stamp makes each of these rooms count as checked in by
    // the run.
    const std::string checkedIn = R"({"$set": {"room.occupied": true, "room.checkedindate": "20300101120000000"}})";
    for (const char* room : {"1201", "1203", "2201"})
        EXPECT_EQ(Writes("mailbox", std::string(R"({"_id": ")") + room + R"("})", checkedIn), "");
    c.Insert("corvel", "taskspbxlink", *HotelTestbed::document(R"({"mailbox": "1203", "action": "10"})"));
    // Room 1203 gets its link task, but its report has result 6, which does not count as a
    // successful check-in report.
    c.Insert("corvel", "reportmbactivity", *HotelTestbed::document(R"({"mailbox": "1203", "activity": 21, "result": 6})"));
    EXPECT_EQ(before.unfinished(HotelInvariants::Read(mongo.address())),
              "room 1201 was checked in without a PBX link task\n"
              "room 1201 was checked in without its check-in report\n"
              "room 1203 was checked in without its check-in report\n");

    c.Insert("corvel", "taskspbxlink", *HotelTestbed::document(R"({"mailbox": "1201", "action": "10"})"));
    for (const char* room : {"1201", "1203"})
        c.Insert("corvel", "reportmbactivity",
                 *HotelTestbed::document(std::string(R"({"mailbox": ")") + room + R"(", "activity": 21, "result": 0})"));
    // unfinished is measured against the state it is called on. From done, only room 1201's later
    // stamp needs new work.
    const HotelInvariants done = HotelInvariants::Read(mongo.address());
    EXPECT_EQ(before.unfinished(done), "");
    // Checked in again later (a new stamp), the room needs new ones.
    EXPECT_EQ(Writes("mailbox", R"({"_id": "1201"})", R"({"$set": {"room.checkedindate": "20300102120000000"}})"), "");
    EXPECT_EQ(done.unfinished(HotelInvariants::Read(mongo.address())),
              "room 1201 was checked in without a PBX link task\n"
              "room 1201 was checked in without its check-in report\n");
}

TEST_F(FaultSweepServer, ASnapshotBringsBackEveryCollectionAsItWas) {
    // The snapshot is taken before any change, so every later write, deletion and new collection
    // can be undone.
    const auto start = TESTSUPPORT::DatabaseSnapshot::Take(mongo.address());
    const HotelInvariants before = HotelInvariants::Read(mongo.address());
    EXPECT_EQ(Writes("mailbox", R"({"_id": "1203"})", R"({"$set": {"tenantid": "annex"}})"), "");
    DBACCESS::MongoConnection c(mongo.address());
    // Every DID is deleted and a report is written to a collection the fixtures do not hold, so a
    // restore must undo both.
    c.Delete("corvel", "guestdid", *HotelTestbed::document("{}"));
    c.Insert("corvel", "reportmbactivity", *HotelTestbed::document(R"({"activity": 21})"));
    ASSERT_NE(before.violations(HotelInvariants::Read(mongo.address())), "");

    start.restore(mongo.address());
    const HotelInvariants after = HotelInvariants::Read(mongo.address());
    EXPECT_EQ(before.violations(after), "");
    // The fixture's four DIDs and room 1203's original tenant are back after the restore.
    EXPECT_EQ(after.dids.size(), 4u);
    EXPECT_EQ(after.rooms.at("1203").tenant, "hotel");
    int reports = 0;
    c.Find("corvel", "reportmbactivity", *HotelTestbed::document("{}"), DBACCESS::FindOptions(),
           [&](const Poco::MongoDB::Document::Ptr&) { ++reports; });
    EXPECT_EQ(reports, 0) << "a collection made after the snapshot is gone";
}

}  // namespace
