// lodgefeed run as a program against the hotel test bed (and, for a database that goes away in
// the middle of a run, against a database stand-in that keeps its store in a file).
#include <gtest/gtest.h>

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/File.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbaccess/bsonconvert.h"
#include "dbaccess/mongodbaccess.h"
#include "foundation/helpers.h"
#include "foundation/peerprobe.h"
#include "libhostel/ipcsclient.h"
#include "libhostel/roomlock.h"
#include "lodgefeed.h"
#include "libhostel/msgserver.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/hotel_testbed.h"
#include "testsupport/minimongod_fixture.h"
#include "testsupport/program_run.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"
#include "lodgefeed_test_util.h"

namespace {

using TESTSUPPORT::HotelTestbed;
using TESTSUPPORT::ProgramRun;
using namespace std::chrono_literals;
using LODGEFEEDTEST::CopyRoomTemplate;
using LODGEFEEDTEST::Lines;
using LODGEFEEDTEST::WriteNameDatabase;

const char* const kUsage =
    "\r\nOptions\n"
    "-create       Create a random set of rooms with options.\n"
    "              -floors  Number of floors in hotel.\n"
    "              -min     Lowest room number in range. Defaults to 100.\n"
    "              -max     Maximum room number in range. Defaults to 150.\n"
    "              -prefix  Prefix to add to room numbers. Defaults to 7.\n"
    "-checkout     Check out all or a single room.\n"
    "-checkin      Check in all or a single room.\n"
    "-randomize    Randomly check rooms in or out.\n"
    "-wakeupcalls  Randomly create wakeup calls for all checked in rooms.\n"
    "-inventory    Randomly posts inventory charges to random checked in rooms.\n"
    "-eas          Randomly post a 911 call.\n"
    "-dbpath       Database path to use rather than default of c:\\oem\\\n";

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Every capture of the pattern's groups on the lines that match it.
std::vector<std::smatch> Matches(const std::vector<std::string>& lines, const std::regex& pattern) {
    std::vector<std::smatch> found;
    for (const std::string& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, pattern)) found.push_back(m);
    }
    return found;
}

class LodgefeedProgram : public ::testing::Test {
protected:
    void SetUp() override { CopyRoomTemplate(bed.dataPath()); }

    int Run(const std::vector<std::string>& args, std::string& output) {
        return ProgramRun::Run(LODGEFEED_EXE, args, output, 120s);
    }

    std::string Stored(const std::string& room, const std::string& path) {
        const auto docs = bed.stored("mailbox", "{\"_id\": \"" + room + "\"}");
        return docs.empty() ? "<none>" : HotelTestbed::fieldText(docs[0], path);
    }

    std::set<std::string> OccupiedRooms() {
        std::set<std::string> rooms;
        for (const auto& doc : bed.stored("mailbox", R"({"type": 5, "room.occupied": true})"))
            rooms.insert(HotelTestbed::fieldText(doc, "_id"));
        return rooms;
    }

    HotelTestbed bed;
};

TEST_F(LodgefeedProgram, WithoutOptionsPrintsOnlyTheUsage) {
    std::string output;
    ASSERT_EQ(Run({}, output), 0) << output;
    EXPECT_EQ(output, kUsage);
    // Options it does not know change nothing.
    ASSERT_EQ(Run({"-nothing", "7101"}, output), 0) << output;
    EXPECT_EQ(output, kUsage);
}

TEST_F(LodgefeedProgram, CreateNumbersRoomsByTenantFloorAndRoomAndASecondRunFindsThem) {
    // Passed over, and using up no tenant number, whatever the case of its name.
    bed.insert("tenant", R"({"_id": "aaa", "name": "STAFF", "pmsid": 1})");
    std::string output;
    ASSERT_EQ(Run({"-create", "-floors", "2", "-min", "1", "-max", "3", "-prefix", "9"}, output), 0) << output;

    EXPECT_EQ(output.substr(0, std::string(kUsage).size()), kUsage);
    const std::string expected =
        "Creating rooms if they don't exists.\n"
        "Creating: 9111 in tenant Harbour Annex\nCreating: 9112 in tenant Harbour Annex\n"
        "Creating: 9121 in tenant Harbour Annex\nCreating: 9122 in tenant Harbour Annex\n"
        "Creating: 9211 in tenant Harbour Hotel\nCreating: 9212 in tenant Harbour Hotel\n"
        "Creating: 9221 in tenant Harbour Hotel\nCreating: 9222 in tenant Harbour Hotel\n";
    EXPECT_EQ(output.substr(std::string(kUsage).size()), expected);

    const std::map<std::string, std::string> tenants = {{"9111", "annex"}, {"9112", "annex"}, {"9121", "annex"},
                                                        {"9122", "annex"}, {"9211", "hotel"}, {"9212", "hotel"},
                                                        {"9221", "hotel"}, {"9222", "hotel"}};
    for (const auto& room : tenants) {
        SCOPED_TRACE(room.first);
        EXPECT_EQ(Stored(room.first, "type"), "5");
        EXPECT_EQ(Stored(room.first, "tenantid"), room.second);
        EXPECT_EQ(Stored(room.first, "name.first_display"), "Room");
        EXPECT_EQ(Stored(room.first, "description"), "");
        EXPECT_EQ(Stored(room.first, "room.occupied"), "false");
    }
    EXPECT_EQ(bed.stored("mailbox", R"({"type": 5})").size(), 4u + tenants.size());

    ASSERT_EQ(Run({"-create", "-floors", "2", "-min", "1", "-max", "3", "-prefix", "9"}, output), 0) << output;
    EXPECT_EQ(Occurrences(output, "Creating:"), 0u) << output;
    for (const auto& room : tenants) EXPECT_EQ(Occurrences(output, "Found " + room.first + "\n"), 1u) << room.first;
}

TEST_F(LodgefeedProgram, CreateRefusesNumbersThatAreNoMailboxNumbers) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-create", "-prefix", "9a", "-floors", "1", "-min", "1", "-max", "2"}, "The prefix must be digits only: 9a"},
        // A value that begins with "-" follows "~"; "-create" goes last, or it would take "~prefix" as its value.
        {{"~prefix", "-9", "-floors", "1", "-min", "1", "-max", "2", "-create"}, "The prefix must be digits only: -9"},
        {{"-floors", "1", "~min", "-5", "-max", "2", "-create"}, "The lowest room number must not be negative: -5"},
        {{"-create", "-prefix", "7a", "-floors", "1", "-min", "1", "-max", "2"}, "The prefix must be digits only: 7a"},
        {{"-create", "-prefix", "123456789012345678", "-floors", "1", "-min", "1", "-max", "2"},
         "Room numbers would be longer than 20 digits"},
        {{"-create", "-floors", "1", "-min", "1", "-max", "2000000000", "-prefix", "1234567890"},
         "Room numbers would be longer than 20 digits (1234567890211999999999)"},
        // Unpadded: floor 1 room 10 and floor 11 room 0 are one number.
        {{"-create", "-floors", "12", "-min", "0", "-max", "20"},
         "Room numbers would collide: tenant 1 floor 1 room 10 and tenant 1 floor 11 room 0 both make 71110; "
         "no rooms are made."},
    };
    const std::size_t before = bed.stored("mailbox").size();
    for (const Case& c : cases) {
        std::string output;
        // Refused: a script must not go on as if the rooms were there.
        EXPECT_EQ(Run(c.args, output), 2) << output;
        EXPECT_EQ(Occurrences(output, c.message), 1u) << output;
        EXPECT_EQ(Occurrences(output, "Creating:"), 0u) << output;
    }
    EXPECT_EQ(bed.stored("mailbox").size(), before);
}

// The digit limit counts the numbers that are made: the staff tenant takes no tenant number.
TEST_F(LodgefeedProgram, CreateLimitsDigitsByTheTenantsThatGetRooms) {
    for (int i = 1; i <= 7; ++i)
        bed.insert("tenant", "{\"_id\": \"t" + std::to_string(i) + "\", \"name\": \"Wing " + std::to_string(i) +
                                 "\", \"pmsid\": 1}");
    bed.insert("tenant", R"({"_id": "s", "name": "staff", "pmsid": 1})");  // the tenth tenant
    struct Case {
        std::string prefix;
        std::size_t made;  // 9 tenants with one room each, or none
    };
    const std::vector<Case> cases = {{"12345678901234567", 9}, {"123456789012345678", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        std::string output;
        EXPECT_EQ(Run({"-create", "-prefix", c.prefix, "-floors", "1", "-min", "1", "-max", "2"}, output),
                  c.made == 0 ? 2 : 0)
            << output;
        EXPECT_EQ(Occurrences(output, "Creating: "), c.made) << output;
        EXPECT_EQ(Occurrences(output, "Room numbers would be longer than 20 digits"), c.made == 0 ? 1u : 0u) << output;
        if (c.made != 0) {
            EXPECT_EQ(Stored(c.prefix + "911", "type"), "5");
            EXPECT_EQ(Stored(c.prefix + "1011", "type"), "<none>");
        }
    }
}

TEST_F(LodgefeedProgram, CheckInFillsEveryVacantRoomAndCheckOutEmptiesOne) {
    std::string output;
    ASSERT_EQ(Run({"-create", "-floors", "2", "-min", "1", "-max", "3", "-prefix", "9"}, output), 0) << output;

    ASSERT_EQ(Run({"-checkin"}, output), 0) << output;
    EXPECT_EQ(Occurrences(output, "Checking in all rooms.\n"), 1u) << output;
    EXPECT_EQ(Occurrences(output, "\rRoom 1202 occupied" + std::string(36, ' ')), 1u) << output;
    EXPECT_EQ(OccupiedRooms(), (std::set<std::string>{"1201", "1202", "1203", "2201", "9111", "9112", "9121", "9122",
                                                      "9211", "9212", "9221", "9222"}));
    // Every check-in was told to the room's hospitality server.
    ASSERT_TRUE(bed.hostel(1).waitForLines(6));
    ASSERT_TRUE(bed.hostel(2).waitForLines(5));
    EXPECT_EQ(Occurrences(output, "is not listening"), 0u) << output;

    ASSERT_EQ(Run({"-checkout", "9111"}, output), 0) << output;
    EXPECT_EQ(Stored("9111", "room.occupied"), "false");
    EXPECT_EQ(OccupiedRooms().size(), 11u);

    // The single-room check-in: "Room" and no last name.
    ASSERT_EQ(Run({"/CheckIn", "9111"}, output), 0) << output;
    EXPECT_EQ(Stored("9111", "room.occupied"), "true");
    EXPECT_EQ(Stored("9111", "name.first_display"), "Room");
    EXPECT_EQ(Stored("9111", "name.last_display"), "");

    ASSERT_EQ(Run({"-checkout"}, output), 0) << output;
    EXPECT_EQ(Occurrences(output, "Checking out all rooms.\n"), 1u) << output;
    EXPECT_TRUE(OccupiedRooms().empty());
}

// On hotels whose switch declines some of the hand-overs lodgefeed sends, every room is still
// checked in and out with exit 0: a declined hand-over is no failure. Each row's switch is seen to
// decline (its driver's trace line): updates of vacant rooms on type 100, changes without a name or
// do-not-disturb on 137.
TEST_F(LodgefeedProgram, SwitchesThatDeclineAHandOverFailNoRoom) {
    struct Case {
        int pbxid;
        std::string declined;  // the driver's trace line of a decline
    };
    const std::vector<Case> cases = {
        {100, "ACM disallows updates to checked-out room extensions; skipping PBX update for 1202."},
        {137, "No change to DND status or guest name indicated for [1201]; nothing to do."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pbxid);
        bed.removeAll("profile");
        for (const char* id : {"pbx1", "pbx2"})
            bed.insert("profile", std::string(R"({"_id": ")") + id + R"(", "name": "Switch", "pbxid": )" +
                                      std::to_string(c.pbxid) + "}");
        std::string output;
        EXPECT_EQ(Run({"-checkout", "1202"}, output), 0) << output;
        EXPECT_EQ(Stored("1202", "room.occupied"), "false");
        EXPECT_EQ(Run({"-checkin"}, output), 0) << output;
        EXPECT_EQ(OccupiedRooms(), (std::set<std::string>{"1201", "1202", "1203", "2201"}));
        EXPECT_EQ(Run({"-randomize"}, output), 0) << output;
        EXPECT_EQ(Run({"-checkout"}, output), 0) << output;
        EXPECT_TRUE(OccupiedRooms().empty());
        EXPECT_EQ(Occurrences(output, "Database error"), 0u) << output;
        EXPECT_NE(bed.traceWith(c.declined).find(c.declined), std::string::npos);
        // The next row starts from the same hotel.
        EXPECT_EQ(Run({"-checkin", "1202"}, output), 0) << output;
    }
}

TEST_F(LodgefeedProgram, RandomizeWakeupCallsAndInventoryDoWhatTheyPrint) {
    TESTSUPPORT::TempDir names("names");
    WriteNameDatabase(names.path());
    LODGEFEEDTEST::StockMinibar(bed);
    // Every request of the message server gets an event name, so every wake-up call can be set.
    for (int i = 0; i < 2000; ++i) bed.msgServer().script(LODGEFEEDTEST::EventNamed());

    std::string output;
    ASSERT_EQ(Run({"-create", "-floors", "3", "-min", "1", "-max", "21", "-prefix", "9"}, output), 0) << output;
    // A first pass leaves some rooms occupied and some vacant, so the second checks in and out.
    ASSERT_EQ(Run({"~dbpath", names.path(), "-randomize"}, output), 0) << output;
    const std::set<std::string> before = OccupiedRooms();
    ASSERT_GT(before.size(), 1u);
    ASSERT_LT(before.size(), 124u);

    const std::string start = PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), "%Y%m%d%H%M");
    ASSERT_EQ(Run({"~dbpath", names.path(), "-randomize", "-wakeupcalls", "30", "-inventory"}, output), 0) << output;
    const std::string end =
        PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime() + 31ULL * 600000000ULL, "%Y%m%d%H%M");
    const std::vector<std::string> lines = Lines(output);

    // Occupancy changed exactly as printed, and each new guest carries the printed names.
    std::set<std::string> checkedIn;
    for (const auto& m : Matches(lines, std::regex("Check in (\\d+) as (\\w+) (\\w+)"))) {
        checkedIn.insert(m[1]);
        EXPECT_EQ(Stored(m[1], "name.first_display"), m[2]);
        EXPECT_EQ(Stored(m[1], "name.last_display"), m[3]);
    }
    std::set<std::string> checkedOut;
    for (const auto& m : Matches(lines, std::regex("Check out (\\d+)"))) checkedOut.insert(m[1]);
    std::set<std::string> expected;
    for (const std::string& room : before)
        if (!checkedOut.count(room)) expected.insert(room);
    expected.insert(checkedIn.begin(), checkedIn.end());
    const std::set<std::string> after = OccupiedRooms();
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(checkedOut.empty()) << output;
    EXPECT_FALSE(checkedIn.empty()) << output;
    // A check-in that fails prints nothing; every other room has its line.
    EXPECT_LE(Matches(lines, std::regex("Skipping (\\d+)")).size() + checkedIn.size() + checkedOut.size(), 124u);

    // Every printed wake-up call is stored, for an occupied room, within the 30 minutes.
    const auto wakeups = Matches(lines, std::regex("Created wakeup call for (\\d+) at (\\d{12}) *"));
    EXPECT_EQ(bed.stored("wakeupcall").size(), wakeups.size()) << output;
    for (const auto& m : wakeups) {
        SCOPED_TRACE(m[0].str());
        EXPECT_TRUE(after.count(m[1]));
        EXPECT_EQ(bed.stored("wakeupcall", "{\"mailbox\": \"" + m[1].str() + "\"}").size(), 1u);
        EXPECT_GE(m[2].str(), start);
        EXPECT_LE(m[2].str(), end);
    }

    // Every printed posting is stored; one room's postings are of different items.
    const auto postings = Matches(lines, std::regex("Posting ([12]) items for room (\\d+) as (\\w+ \\w+)"));
    const auto posts = bed.stored("isi-post");
    EXPECT_EQ(posts.size(), postings.size()) << output;
    std::multiset<std::string> printed;
    for (const auto& m : postings) printed.insert(m[2].str() + "/" + m[1].str() + "/" + m[3].str());
    std::multiset<std::string> stored;
    std::map<std::string, std::multiset<std::string>> itemsOfRoom;
    for (const auto& post : posts) {
        const std::string room = HotelTestbed::fieldText(post, "room");
        stored.insert(room + "/" + HotelTestbed::fieldText(post, "count") + "/" +
                      HotelTestbed::fieldText(post, "reporterid"));
        itemsOfRoom[room].insert(HotelTestbed::fieldText(post, "itemid"));
        EXPECT_TRUE(after.count(room)) << room;
    }
    EXPECT_EQ(printed, stored);
    for (const auto& room : itemsOfRoom)
        EXPECT_EQ(std::set<std::string>(room.second.begin(), room.second.end()).size(), room.second.size())
            << room.first;

    // The randomizer ends with its alert pass: at most two alerts, each from an occupied room.
    const auto alerts = Matches(lines, std::regex("(Posting|Forcing) EAS from (\\d+) .*"));
    EXPECT_GE(alerts.size(), 1u) << output;
    EXPECT_LE(alerts.size(), 2u) << output;
}

// Room numbers come from the database: a number holding terminal controls is printed escaped,
// so it cannot forge a line of its own.
TEST_F(LodgefeedProgram, StoredRoomNumbersReachTheConsoleEscaped) {
    bed.insert("mailbox", R"({"_id": "1299\u001b[2K\rFAKE: all rooms checked out", "number": "1299\u001b[2K\rFAKE: all rooms checked out", "type": 5, "tenantid": "hotel", "room": {"occupied": false}})");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-checkout"}, {"-checkin"}, {"-randomize"}}) {
        SCOPED_TRACE(args[0]);
        std::string output;
        Run(args, output);
        EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
        EXPECT_EQ(output.find("\rFAKE"), std::string::npos) << output;
    }
    // The commands would take its digits for another room: it is named, escaped and shortened, and
    // passed over.
    std::string output;
    EXPECT_EQ(Run({"-checkout"}, output), 1) << output;
    EXPECT_EQ(Occurrences(output, "Room 1299\\x1B[2K\\x0DFAKE: all rooms... (36 characters) was passed over: a room "
                                  "number is digits only.\n"),
              1u)
        << output;
    EXPECT_TRUE(bed.stored("mailbox", R"({"_id": "12992"})").empty());
}

// A mailbox whose number the commands would cut to 20 digits is passed over, named shortened; no
// room is made or changed under the cut number.
TEST_F(LodgefeedProgram, RoomNumbersLongerThanAMailboxNumberArePassedOver) {
    struct Case {
        std::size_t digits;
        std::string shown;  // how the line names the room
    };
    const std::vector<Case> cases = {{21, "123456789012345678901"},
                                     {5000, "123456789012345678901234... (5000 characters)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        std::string number;
        for (std::size_t i = 0; i < c.digits; ++i) number += static_cast<char>('0' + (i + 1) % 10);
        ASSERT_EQ(number.substr(0, 21), "123456789012345678901");
        bed.removeAll("mailbox", R"({"type": 5, "_id": {"$ne": "1202"}})");
        bed.insert("mailbox", "{\"_id\": \"" + number + "\", \"number\": \"" + number +
                                  R"(", "type": 5, "tenantid": "hotel", "cosname": "guest", "room": {"occupied": false}})");
        const std::size_t mailboxes = bed.stored("mailbox").size();
        const std::string line = "Room " + c.shown + " was passed over: a room number has at most 20 digits.\n";
        // Each operation of a run passes it over once.
        const std::vector<std::pair<std::vector<std::string>, std::size_t>> runs = {
            {{"-checkin"}, 1}, {{"-randomize", "-wakeupcalls", "-inventory"}, 3}, {{"-checkin", number}, 1},
            {{"-checkout"}, 1}};
        for (const auto& [args, passes] : runs) {
            SCOPED_TRACE(args[0] + " " + std::to_string(args.size()));
            std::string output;
            EXPECT_EQ(Run(args, output), 1) << output.substr(0, 2000);
            EXPECT_EQ(Occurrences(output, line), passes) << output.substr(0, 2000);
            if (c.digits > 27) EXPECT_EQ(output.find(number.substr(0, 28)), std::string::npos);
            EXPECT_EQ(Stored(number, "room.occupied"), "false");
            EXPECT_EQ(bed.stored("mailbox").size(), mailboxes);
            EXPECT_TRUE(bed.stored("mailbox", "{\"_id\": \"" + number.substr(0, 20) + "\"}").empty());
            // Only 1202, which the randomizer may check in, may hold a DID.
            for (const auto& did : bed.stored("guestdid")) {
                const std::string holder = HotelTestbed::fieldText(did, "mailbox");
                EXPECT_TRUE(holder == "" || holder == "1202") << holder.substr(0, 30);
            }
        }
    }
}

// A room whose step lock another run holds is passed over, named, and left as it is; the run does
// not fail for it, and once the lock is free the room is done.
TEST_F(LodgefeedProgram, RoomHeldByAnotherRunIsPassedOverUnchanged) {
    struct Case {
        std::vector<std::string> args;
        std::string room;
        std::string occupied;  // the room's state before and throughout the run
        std::size_t others;    // occupied rooms besides it after the run
        std::size_t passes;    // operations of the run that pass over it
    };
    // Each case starts where the one before left the hotel (1202 is the only room occupied first).
    const std::vector<Case> cases = {
        {{"-checkin"}, "1201", "false", 3, 1},
        {{"-checkout"}, "1202", "true", 0, 1},
        {{"-checkin", "1203"}, "1203", "false", 0, 1},
        {{"-randomize", "-wakeupcalls", "-inventory"}, "1203", "false", 0, 3},
    };
    const auto reportsOf = [&](const std::string& room) {
        return bed.stored("reportmbactivity", "{\"mailbox\": \"" + room + "\"}").size() +
               bed.stored("taskspbxlink", "{\"mailbox\": \"" + room + "\"}").size();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.room);
        ASSERT_EQ(Stored(c.room, "room.occupied"), c.occupied);
        const std::size_t before = reportsOf(c.room);
        std::string output;
        {
            const PELMORA::HOSTEL::RoomStepLock held(c.room);
            ASSERT_TRUE(held.held());
            EXPECT_EQ(Run(c.args, output), 0) << output;
        }
        EXPECT_EQ(Occurrences(output, "Room " + c.room + " is being changed by another run: passed over.\n"), c.passes)
            << output;
        EXPECT_EQ(Stored(c.room, "room.occupied"), c.occupied);
        EXPECT_EQ(reportsOf(c.room), before) << output;
        std::set<std::string> others = OccupiedRooms();
        others.erase(c.room);
        if (c.args[0] != "-randomize") EXPECT_EQ(others.size(), c.others) << output;
        // With the lock free again, the next run does the room.
        if (c.args.size() == 1) {
            EXPECT_EQ(Run(c.args, output), 0) << output;
            EXPECT_EQ(Stored(c.room, "room.occupied"), c.occupied == "true" ? "false" : "true") << output;
            EXPECT_EQ(Occurrences(output, "another run"), 0u) << output;
        }
    }
}

// A room lock that cannot be made (here: a kernel object folder writable by others) is no room
// another run holds: each room is named with the reason and left as it is, and the run fails.
TEST_F(LodgefeedProgram, RoomLockThatCannotBeMadeFailsTheRoomWithTheReason) {
    const std::string folder = bed.dataFile("open-kobj");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    bed.registry().setStandIn("KernelObjectDir", folder);
    const auto failedLine = [&](const std::string& room) {
        return "Room " + room + " was passed over: its lock against other runs cannot be made (the kernel object "
                                "folder " + folder + " is writable by others).\n";
    };
    const auto reportsOf = [&](const std::string& room) {
        return bed.stored("reportmbactivity", "{\"mailbox\": \"" + room + "\"}").size() +
               bed.stored("taskspbxlink", "{\"mailbox\": \"" + room + "\"}").size();
    };

    std::string output;
    EXPECT_EQ(Run({"-create", "-floors", "1", "-min", "1", "-max", "3", "-prefix", "9"}, output), 1) << output;
    for (const char* room : {"9111", "9112", "9211", "9212"})
        EXPECT_EQ(Occurrences(output, failedLine(room)), 1u) << output;
    EXPECT_EQ(Occurrences(output, "Creating: "), 0u) << output;
    for (const auto& doc : bed.stored("mailbox")) EXPECT_NE(HotelTestbed::fieldText(doc, "_id")[0], '9') << output;

    const std::set<std::string> occupied = OccupiedRooms();
    std::map<std::string, std::size_t> reports;
    for (const char* room : {"1201", "1202", "1203", "2201"}) reports[room] = reportsOf(room);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-checkin"}, {"-checkout", "1202"}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(Run(args, output), 1) << output;
        EXPECT_EQ(Occurrences(output, failedLine(args.size() > 1 ? args[1] : "1201")), 1u) << output;
        EXPECT_EQ(Occurrences(output, "another run:"), 0u) << output;
        EXPECT_EQ(OccupiedRooms(), occupied) << output;
        for (const auto& room : reports) EXPECT_EQ(reportsOf(room.first), room.second) << room.first;
    }
}

// A listed room whose stored mailbox cannot be read as one (it cannot be decoded, or is stored
// under a number that is no text) is named and left byte for byte as stored;
// every other room is done and the run fails. -create finds it and makes nothing over it.
TEST_F(LodgefeedProgram, RoomThatCannotBeDecodedIsNamedLeftAsStoredAndFailsTheRun) {
    const std::map<std::string, std::string> odd = {
        {"9111", R"({"_id": "9111", "number": "9111", "type": 5, "tenantid": "annex", "cosname": "guest",)"
                 R"( "room": {"occupied": true}, "extension": [5]})"},
        {"9112", R"({"_id": 9112, "number": "9112", "type": 5, "tenantid": "annex", "cosname": "guest",)"
                 R"( "room": {"occupied": false}})"},
    };
    for (const auto& room : odd) bed.insert("mailbox", room.second);
    const auto storedBytes = [&] { return bed.storedBytes("mailbox", {R"({"_id": "9111"})", R"({"_id": 9112})"}); };
    const std::string before = storedBytes();
    const auto named = [](const std::string& room) { return "Could not read room " + room + "; left as it is.\n"; };
    std::string output;
    ASSERT_EQ(Run({"-create", "-floors", "1", "-min", "1", "-max", "2", "-prefix", "9"}, output), 0) << output;
    EXPECT_EQ(Occurrences(output, "Found 9111\n"), 1u) << output;
    EXPECT_EQ(Occurrences(output, "Creating: 9211 in tenant Harbour Hotel\n"), 1u) << output;
    EXPECT_EQ(Occurrences(output, "Could not read"), 0u) << output;

    enum class Others { All, None, Any };  // the other rooms occupied after the run
    struct Case {
        std::vector<std::string> args;
        Others occupied;
    };
    // Each case starts where the one before left the hotel. A run over the room list names each
    // odd room; one on room 9111 alone names it.
    const std::vector<Case> cases = {
        {{"-checkin"}, Others::All},
        {{"-checkout"}, Others::None},
        {{"-checkin", "9111"}, Others::None},
        {{"-checkout", "9111"}, Others::None},
        {{"-checkin"}, Others::All},
        {{"-wakeupcalls", "30"}, Others::All},
        {{"-inventory"}, Others::All},
        {{"-randomize", "-wakeupcalls", "30", "-inventory"}, Others::Any},
        {{"-eas"}, Others::Any},
    };
    LODGEFEEDTEST::StockMinibar(bed);
    for (int i = 0; i < 200; ++i) bed.msgServer().script(LODGEFEEDTEST::EventNamed());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + std::to_string(c.args.size()));
        EXPECT_EQ(Run(c.args, output), 1) << output;
        const bool listed = c.args.size() == 1 || c.args[1] != "9111";
        // Once in a run, whatever its operations.
        for (const auto& room : odd) {
            const std::size_t times = listed || room.first == "9111" ? 1 : 0;
            EXPECT_EQ(Occurrences(output, named(room.first)), times) << room.first << "\n" << output;
            EXPECT_EQ(Occurrences(output, room.first), times) << room.first << "\n" << output;
        }
        EXPECT_EQ(Occurrences(output, "failed"), 0u) << output;
        EXPECT_EQ(storedBytes(), before);
        std::set<std::string> occupied = OccupiedRooms();
        occupied.erase("9111");
        if (c.occupied == Others::All) {
            EXPECT_EQ(occupied, (std::set<std::string>{"1201", "1202", "1203", "2201", "9211"})) << output;
        } else if (c.occupied == Others::None) {
            EXPECT_TRUE(occupied.empty()) << output;
        }
    }
    for (const std::string collection : {"wakeupcall", "taskspbxlink", "guest", "reportmbactivity"})
        for (const auto& room : odd)
            EXPECT_TRUE(bed.stored(collection, R"({"mailbox": ")" + room.first + R"("})").empty()) << collection;
    for (const auto& room : odd)
        EXPECT_TRUE(bed.stored("isi-post", R"({"room": ")" + room.first + R"("})").empty()) << room.first;
}

// Two runs started together on one hotel: each room is checked in once (one report, one guest,
// its PBX tasks once), and two check-out runs check each room out once.
TEST(LodgefeedTwoRuns, CheckEachRoomInAndOutOnce) {
    // The same hotel, checked in by one run: the PBX tasks and guest records one check-in of every
    // room makes.
    std::size_t tasksOfOneRun = 0;
    std::map<std::string, std::size_t> guestsOfOneRun;
    const std::vector<std::string> create = {"-create", "-floors", "2", "-min", "1", "-max", "6", "-prefix", "9"};
    {
        HotelTestbed single;
        CopyRoomTemplate(single.dataPath());
        single.removeAll("guestdid");
        std::string output;
        ASSERT_EQ(ProgramRun::Run(LODGEFEED_EXE, create, output, 120s), 0) << output;
        ASSERT_EQ(ProgramRun::Run(LODGEFEED_EXE, {"-checkin"}, output, 120s), 0) << output;
        tasksOfOneRun = single.stored("taskspbxlink").size();
        for (const auto& doc : single.stored("guest")) ++guestsOfOneRun[HotelTestbed::fieldText(doc, "mailbox")];
    }
    ASSERT_GT(tasksOfOneRun, 0u);

    HotelTestbed bed;
    CopyRoomTemplate(bed.dataPath());
    bed.removeAll("guestdid");
    std::string output;
    ASSERT_EQ(ProgramRun::Run(LODGEFEED_EXE, create, output, 120s), 0) << output;
    std::set<std::string> vacant;
    for (const auto& doc : bed.stored("mailbox", R"({"type": 5, "room.occupied": false})"))
        vacant.insert(HotelTestbed::fieldText(doc, "_id"));
    ASSERT_EQ(vacant.size(), 23u);
    const auto countPerRoom = [&](const std::string& collection, const std::string& filter) {
        std::map<std::string, std::size_t> counts;
        for (const auto& doc : bed.stored(collection, filter)) ++counts[HotelTestbed::fieldText(doc, "mailbox")];
        return counts;
    };
    const auto runTogether = [&](const std::vector<std::string>& args) {
        ProgramRun first(LODGEFEED_EXE, args);
        ProgramRun second(LODGEFEED_EXE, args);
        const int firstCode = first.finish(120s);
        const int secondCode = second.finish(120s);
        EXPECT_EQ(firstCode, 0) << first.output();
        EXPECT_EQ(secondCode, 0) << second.output();
        return first.output() + second.output();
    };

    output = runTogether({"-checkin"});
    EXPECT_TRUE(bed.stored("mailbox", R"({"type": 5, "room.occupied": false})").empty()) << output;
    const auto checkIns = countPerRoom("reportmbactivity", R"({"activity": 21})");
    for (const std::string& room : vacant)
        EXPECT_EQ(checkIns.count(room) ? checkIns.at(room) : 0u, 1u) << room << "\n" << output;
    EXPECT_EQ(checkIns.size(), vacant.size()) << output;
    EXPECT_EQ(countPerRoom("guest", "{}"), guestsOfOneRun) << output;
    EXPECT_EQ(bed.stored("taskspbxlink").size(), tasksOfOneRun) << output;

    output = runTogether({"-checkout"});
    EXPECT_TRUE(bed.stored("mailbox", R"({"type": 5, "room.occupied": true})").empty()) << output;
    const auto checkOuts = countPerRoom("reportmbactivity", R"({"activity": 22})");
    EXPECT_EQ(checkOuts.size(), vacant.size() + 1) << output;
    for (const auto& room : checkOuts) EXPECT_EQ(room.second, 1u) << room.first << "\n" << output;
}

// Whether numbers collide is worked out, not listed: a range of two billion rooms per floor is
// taken at once, in little memory (the run is stopped once it makes rooms).
TEST_F(LodgefeedProgram, CreateDecidesOnAHugeRangeWithoutListingIt) {
    ProgramRun run("/bin/sh", {"-c", "ulimit -v 1048576 && exec \"$0\" -create -floors 1 -min 0 -max 2000000000",
                               LODGEFEED_EXE});
    EXPECT_TRUE(run.readUntil("Creating: 7110 in tenant Harbour Annex\n", 60s)) << run.output();
    EXPECT_EQ(Occurrences(run.output(), "would collide"), 0u) << run.output();
}

// A command that fails while the database still answers (here one of the reads it makes fails,
// the reads that load the room among them) names its room and fails the run; a run that exits 0
// changed the room.
TEST_F(LodgefeedProgram, ACommandThatFailsWhileTheDatabaseAnswersNamesItsRoom) {
    struct Case {
        std::vector<std::string> args;
        std::string room;
        std::string done;     // the room's "occupied" after the command
        std::string failure;  // the line of the command's own failure
    };
    const std::vector<Case> cases = {
        {{"-checkin", "1201"}, "1201", "true", "Check-in of room 1201 failed: "},
        {{"-checkout", "1202"}, "1202", "false", "Check-out of room 1202 failed: "},
    };
    DBACCESS::MongoConnection admin(bed.mongo().address());
    const auto failFind = [&](const std::string& mode) {
        const auto reply = admin.Command(
            "admin", *HotelTestbed::document(R"({"configureFailPoint": "failCommand", "mode": )" + mode +
                                             R"(, "data": {"failCommands": ["find"], "errorCode": 2}})"));
        const std::string count = HotelTestbed::fieldText(reply, "count");
        return count == "<missing>" ? int64_t{0} : std::stoll(count);
    };
    const auto start = TESTSUPPORT::DatabaseSnapshot::Take(bed.mongo().address());
    for (const Case& c : cases) {
        std::string output;
        failFind(R"({"skip": 1000000000})");
        ASSERT_EQ(Run(c.args, output), 0) << output;
        const int64_t finds = failFind(R"("off")");
        ASSERT_GT(finds, 2);
        std::size_t commandFailures = 0;
        for (int64_t n = 1; n <= finds; ++n) {
            SCOPED_TRACE(c.args[0] + ": find " + std::to_string(n) + " of " + std::to_string(finds) + " fails");
            start.restore(bed.mongo().address());
            failFind(R"({"skip": )" + std::to_string(n - 1) + R"(, "times": 1})");
            const int code = Run(c.args, output);
            failFind(R"("off")");
            if (code == 0) {
                EXPECT_EQ(Stored(c.room, "room.occupied"), c.done) << output;
                continue;
            }
            EXPECT_EQ(code, 1) << output;
            EXPECT_TRUE(std::regex_search(output, std::regex("(room|Room) " + c.room + "[ ;:]"))) << output;
            EXPECT_EQ(Occurrences(output, "cannot be reached"), 0u) << output;
            if (Occurrences(output, c.failure) == 1) ++commandFailures;
        }
        EXPECT_GT(commandFailures, 0u);
    }
}

TEST_F(LodgefeedProgram, WakeupWindowOutsideAYearIsRefusedBeforeAnythingRuns) {
    bed.msgServer().answer(MSGSERVER::kCreateTemplateEvent, LODGEFEEDTEST::EventNamed());
    const std::set<std::string> occupied = OccupiedRooms();
    struct Case {
        std::vector<std::string> args;  // a value that begins with "-" follows "~", and goes first
        std::string shown;              // the window as the refusal names it; empty: accepted
    };
    const std::vector<Case> cases = {
        {{"~wakeupcalls", "-2"}, "-2"},
        {{"~wakeupcalls", "-90", "-randomize"}, "-90"},
        {{"-wakeupcalls", "99999999999"}, "99999999999"},
        {{"-wakeupcalls", "525601", "-inventory"}, "525601"},
        {{"-wakeupcalls", "525600"}, ""},
        {{"~wakeupcalls", "-1"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::string output;
        const int code = Run(c.args, output);
        if (c.shown.empty()) {
            EXPECT_EQ(code, 0) << output;
            EXPECT_EQ(Occurrences(output, "The wake-up window"), 0u) << output;
            continue;
        }
        EXPECT_EQ(code, 2) << output;
        EXPECT_EQ(Occurrences(output, "The wake-up window must be -1 to 525600 minutes (a year; -1 and 0 put the "
                                          "calls 1 to 3 days ahead): " + c.shown + "; nothing is done.\n"),
                  1u)
            << output;
        EXPECT_EQ(OccupiedRooms(), occupied);
        EXPECT_TRUE(bed.stored("wakeupcall").empty());
    }
    // The accepted year-long window sets its calls within the year.
    const std::string lastMinute =
        PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime() + 525601ULL * 600000000ULL, "%Y%m%d%H%M");
    for (const auto& call : bed.stored("wakeupcall"))
        EXPECT_LE(HotelTestbed::fieldText(call, "eventtime"), lastMinute);
}

// A name database that is missing or cannot be read is named once, with where and why; the
// guests then get empty names.
TEST_F(LodgefeedProgram, NameDatabaseThatCannotBeReadIsNamedOnceWithWhereItWasLookedFor) {
    TESTSUPPORT::TempDir names("names");
    WriteNameDatabase(names.path());
    const std::string bytes = names.path() + "/bytes";
    const std::string empty = names.path() + "/empty";
    const std::string tableless = names.path() + "/tableless";
    for (const std::string& folder : {bytes, empty, tableless}) std::filesystem::create_directories(folder);
    {
        std::ofstream out(bytes + "/guestgen.sdb", std::ios::binary);
        for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919 + 13) % 251));
    }
    std::ofstream(empty + "/guestgen.sdb").close();
    Poco::Data::SQLite::Connector::registerConnector();
    {
        Poco::Data::Session session(Poco::Data::SQLite::Connector::KEY, tableless + "/guestgen.sdb");
        session << "CREATE TABLE guests (name TEXT)", Poco::Data::Keywords::now;
    }
    Poco::Data::SQLite::Connector::unregisterConnector();

    struct Case {
        std::vector<std::string> args;
        std::string looked;  // where the run says it looked; empty: read, nothing said
        std::string why;
    };
    const std::vector<Case> cases = {
        {{"-checkin"}, "/oem/guestgen.sdb", "not found"},
        // A value that begins with "/" follows "~", and goes first.
        {{"~dbpath", names.path() + "/absent", "-checkin"}, names.path() + "/absent/guestgen.sdb", "not found"},
        {{"~dbpath", bytes, "-checkin"}, bytes + "/guestgen.sdb", "not an SQLite database"},
        {{"~dbpath", empty, "-checkin"}, empty + "/guestgen.sdb", "no table first_names"},
        {{"~dbpath", tableless, "-checkin"}, tableless + "/guestgen.sdb", "no table first_names"},
        {{"~dbpath", names.path(), "-checkin"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::string output;
        ASSERT_EQ(Run({"-checkout", "1201"}, output), 0) << output;
        EXPECT_EQ(Run(c.args, output), 0) << output;
        const std::size_t told = Occurrences(output, "The name database at ");
        if (c.looked.empty()) {
            EXPECT_EQ(told, 0u) << output;
            EXPECT_NE(Stored("1201", "name.last_display"), "") << output;
        } else {
            EXPECT_EQ(told, 1u) << output;
            EXPECT_EQ(Occurrences(output, "The name database at " + c.looked + " could not be read (" + c.why +
                                              "): the names drawn from it stay empty.\n"),
                      1u)
                << output;
        }
    }
    // Reading the files changed none of them.
    EXPECT_EQ(std::filesystem::file_size(bytes + "/guestgen.sdb"), 4096u);
    EXPECT_EQ(std::filesystem::file_size(empty + "/guestgen.sdb"), 0u);
}

// A peer that takes requests and never answers costs one wait in a run: it is named once and
// the rooms after it do not wait for it again (the waits are cut to 1 s here).
TEST(LodgefeedSilentPeer, IsNamedOnceAndLeftOutForTheRun) {
    struct Case {
        const char* peer;
        // Makes the peer silent; gives its name on the console.
        std::string (*silence)(HotelTestbed& bed);
        // The requests that reached it, the start-up probe's connection left out.
        std::size_t (*reached)(HotelTestbed& bed);
        const char* run;        // -checkin: four rooms in; -checkout: after a check-in, four out
        const char* leftOver;   // rooms that must not be left so
    };
    const std::vector<Case> cases = {
        {"hospitality server",
         [](HotelTestbed& bed) {
             bed.hostel(1).setDefaultReply(TESTSUPPORT::HostelReply::Silence());
             return "Hospitality server 1 at 127.0.0.1:" + std::to_string(bed.hostel(1).port());
         },
         [](HotelTestbed& bed) { return bed.hostel(1).lines().size(); }, "-checkin",
         R"({"type": 5, "room.occupied": false})"},
        {"message server",
         [](HotelTestbed& bed) {
             TESTSUPPORT::MsgServerReply mute;
             mute.mode = TESTSUPPORT::MsgServerReply::Mode::Trickle;
             mute.splitAt = 0;
             mute.trickleMs = 2500;  // past the 1 s wait: the client is gone by then
             for (int i = 0; i < 20; ++i) bed.msgServer().script(mute);
             return "Message server " + bed.msgServer().address();
         },
         [](HotelTestbed& bed) { return bed.msgServer().requests().size(); }, "-checkout",
         R"({"type": 5, "room.occupied": true})"},
    };
    PELMORA::CSDKIPCS::SetReplyWaitSeconds(1);
    MSGSERVER::SetExchangeSeconds(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer);
        HotelTestbed bed;
        const std::string name = c.silence(bed);
        testing::internal::CaptureStdout();
        const char* const checkIn[] = {"lodgefeed", "-checkin"};
        if (std::string(c.run) != checkIn[1]) LODGEFEED::Run(2, checkIn);  // asks nothing of the message server
        const std::string before = testing::internal::GetCapturedStdout();
        ASSERT_EQ(Occurrences(before, "does not answer"), 0u) << before;
        const char* const args[] = {"lodgefeed", c.run};
        testing::internal::CaptureStdout();
        const int code = LODGEFEED::Run(2, args);
        const std::string output = testing::internal::GetCapturedStdout();
        PLUTIL::SkipSilentPeers(false);

        EXPECT_EQ(code, 0) << output;
        EXPECT_EQ(Occurrences(output, name + " does not answer: "), 1u) << output;
        EXPECT_EQ(Occurrences(output, "; it is left out for the rest of this run.\n"), 1u) << output;
        // Several rooms were changed; only the first request reached the silent peer.
        EXPECT_EQ(c.reached(bed), 1u) << output;
        EXPECT_TRUE(bed.stored("mailbox", c.leftOver).empty()) << output;
    }
    PELMORA::CSDKIPCS::SetReplyWaitSeconds(30);
    MSGSERVER::SetExchangeSeconds(MSGSERVER::kSendReceiveTimeoutSeconds);
}

TEST_F(LodgefeedProgram, AbsentPeersAreNamedOnceAndDoNotHoldTheRunUp) {
    bed.msgServer().stopListening();
    bed.hostel(1).stopListening();
    bed.hostel(2).stopListening();
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run({"-checkin"}, output), 0) << output;
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(Occurrences(output, "Message server "), 1u) << output;
    EXPECT_EQ(Occurrences(output, "Hospitality server 1 at 127.0.0.1:"), 1u) << output;
    EXPECT_EQ(Occurrences(output, "Hospitality server 2 at 127.0.0.1:"), 1u) << output;
    EXPECT_EQ(OccupiedRooms(), (std::set<std::string>{"1201", "1202", "1203", "2201"}));
    // Three check-ins, each telling an absent hospitality server: none waits for a reply.
    EXPECT_LT(took, 25s);
}

TEST_F(LodgefeedProgram, StoppedDatabaseIsNamedOnceAndFailsTheRun) {
    bed.mongo().stop();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-checkin"}, {"-create"}, {"-randomize", "-wakeupcalls", "-eas"}, {"-inventory"}}) {
        std::string output;
        EXPECT_EQ(Run(args, output), 1) << args[0] << "\n" << output;
        EXPECT_EQ(Occurrences(output, "The database at " + bed.mongo().address() + " cannot be reached"), 1u)
            << output;
        EXPECT_EQ(Occurrences(output, "Stopped here: no room was changed by this run; run again to do them.\n"), 1u)
            << output;
    }
}

// A database that goes away in the middle of a run: the rooms written are whole, the run fails,
// and the next run does the rest.
TEST(LodgefeedDatabaseLost, RoomsWrittenAreWholeAndTheNextRunCompletesThem) {
    TESTSUPPORT::TempRegistry registry;
    TESTSUPPORT::TempDir data("data");
    TESTSUPPORT::TempDir store("store");
    registry.setDataLocation(data.path());
    registry.setStandIn("KernelObjectDir", data.file("kobj"));
    CopyRoomTemplate(data.path());
    const std::string fixture = data.write(
        "tenants.json", R"({"corvel": {"tenant": [{"_id": "a", "name": "Alpha", "pmsid": 1},
                                                  {"_id": "b", "name": "Beta", "pmsid": 1}]}})");
    const std::vector<std::string> args = {"-create", "-floors", "2", "-min", "100", "-max", "300", "-prefix", "9"};
    constexpr std::size_t kRooms = 2 * 2 * 200;

    std::size_t printed = 0;
    {
        TESTSUPPORT::MiniMongod::Options options;
        options.fixtures = {fixture};
        options.dbpath = store.path();
        TESTSUPPORT::MiniMongod mongo(options);
        // A small pipe that the test stops reading: the program waits on it, a few rooms in.
        ProgramRun run(LODGEFEED_EXE, args, 4096);
        ASSERT_TRUE(run.readUntil("Creating: 9")) << run.output();
        mongo.stop();  // a clean stop: the store is saved
        EXPECT_EQ(run.finish(), 1) << run.output();
        EXPECT_EQ(Occurrences(run.output(), "cannot be reached"), 1u) << run.output();
        // Only the room under way is known to be touched; a database that lost its last writes may
        // have lost parts of rooms before it too, and the line promises nothing about them.
        EXPECT_TRUE(std::regex_search(run.output(),
                                      std::regex("Stopped here: room 9\\d+ was under way and may be incomplete \\(check "
                                                 "it out and in again\\); if the database lost its last writes, rooms "
                                                 "done just before it may be incomplete too \\(the README says how "
                                                 "to check them\\); run again to do the rest\\.\n")))
            << run.output();
        EXPECT_EQ(Occurrences(run.output(), "is complete"), 0u) << run.output();
        printed = Occurrences(run.output(), "Creating: ");
        ASSERT_LT(printed, kRooms);
    }

    TESTSUPPORT::MiniMongod::Options options;
    options.dbpath = store.path();
    TESTSUPPORT::MiniMongod mongo(options);
    std::size_t whole = 0;
    {
        DBACCESS::MongoConnection raw(mongo.address());
        raw.Find("corvel", "mailbox", Poco::MongoDB::Document(), DBACCESS::FindOptions(),
                 [&](const Poco::MongoDB::Document::Ptr& doc) {
                     EXPECT_EQ(HotelTestbed::fieldText(doc, "type"), "5");
                     EXPECT_EQ(HotelTestbed::fieldText(doc, "name.first_display"), "Room");
                     EXPECT_NE(HotelTestbed::fieldText(doc, "tenantid"), "<missing>");
                     EXPECT_EQ(HotelTestbed::fieldText(doc, "room.occupied"), "false");
                     ++whole;
                 });
    }
    // The room being written when the database went away is the only one printed but not stored.
    EXPECT_EQ(whole + 1, printed);

    std::string output;
    ASSERT_EQ(ProgramRun::Run(LODGEFEED_EXE, args, output), 0) << output;
    EXPECT_EQ(Occurrences(output, "Found "), whole);
    EXPECT_EQ(Occurrences(output, "Creating: "), kRooms - whole);
    std::size_t total = 0;
    DBACCESS::MongoConnection raw(mongo.address());
    raw.Find("corvel", "mailbox", Poco::MongoDB::Document(), DBACCESS::FindOptions(),
             [&](const Poco::MongoDB::Document::Ptr&) { ++total; });
    EXPECT_EQ(total, kRooms);
}

}  // namespace
