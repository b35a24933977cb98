// The occupancy pass on the hotel test bed, in its dialog and automation forms: which rooms
// change, the maid status each form sets, and the per-room hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "dbaccess/mongodbaccess.h"
#include "occupancy.h"
#include "roomseed_ops_support.h"
#include "testsupport/tempdir.h"

namespace {

using ROOMSEED::OccupancyChoices;
using ROOMSEED::OccupancyPass;
using ROOMSEED::RunEnd;
using ROOMSEEDTEST::Hotel;
using ROOMSEEDTEST::ScriptedHost;
using TESTSUPPORT::HotelTestbed;

class RoomseedOccupancy : public ::testing::Test {
protected:
    void SetUp() override {
        std::srand(3);
        // One usable code for the occupancy pass (enabled, with a text).
        hotel.SetMaidCodes({{4, "Inspected", true}, {6, "Dirty", false}, {8, "", true}});
    }
    // The room of each line that names one: "Check in R as ...", "Check out R", "Skipping R".
    static std::string RoomOf(const std::string& line) {
        // Lines that name no room give an empty string.
        static const std::regex room("(?:Check in additional guest to|Check in|Check out|Skipping) (\\d+).*");
        std::smatch m;
        return std::regex_match(line, m, room) ? m[1].str() : std::string();
    }

    Hotel hotel;
    HotelTestbed& bed = hotel.bed;
};

TEST_F(RoomseedOccupancy, AVacantHotelGetsGuestsAndNoCheckOut) {
    // Every room must start vacant, so no pass has anyone to check out.
    hotel.SetOccupied("1202", false);
    int checkedIn = 0;
    for (int pass = 0; pass < 4; ++pass) {
        ScriptedHost h;
        int hooks = 0;
        // The hook runs once for each of the bed's four rooms, whatever the pass draws for a room.
        ASSERT_EQ(ROOMSEED::RandomizeOccupancy(h, OccupancyPass::Automation, OccupancyChoices(), [&] { ++hooks; }),
                  RunEnd::Finished);
        EXPECT_EQ(hooks, 4);
        EXPECT_EQ(h.captions, std::vector<std::string>{"Randomize Occupancy"});
        EXPECT_TRUE(h.reports.empty()) << h.reports[0];
        ASSERT_EQ(h.statuses.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string& s = h.statuses[i];
            EXPECT_EQ(RoomOf(s), Hotel::kRooms[i]) << s;
            EXPECT_EQ(s.find("Check out"), std::string::npos) << s;
            // Only an exact "as Ann Lee" check-in is counted and its occupancy checked. Other
            // statuses just must name the right room in order.
            if (s == "Check in " + Hotel::kRooms[i] + " as Ann Lee") {
                ++checkedIn;
                EXPECT_EQ(hotel.Field(Hotel::kRooms[i], "room.occupied"), "true");
            }
        }
        // Vacating every room puts each pass back at the same starting point.
        for (const std::string& room : Hotel::kRooms) hotel.SetOccupied(room, false);
    }
    // Four passes give the random draw several chances to check someone in.
    EXPECT_GT(checkedIn, 0);
}

TEST_F(RoomseedOccupancy, TheAutomationSetsAMaidStatusOnCheckInOnlyWithoutItsOwnMaidPass) {
    struct Case {
        bool maidBox;
        const char* expected;  // status of a room checked in by the pass
    };
    // Without its own maid pass, the automation puts code 4 on a room it checks in. With
    // maidStatus set, the room keeps status 0.
    for (const Case& c : std::vector<Case>{{false, "4"}, {true, "0"}}) {
        SCOPED_TRACE(c.maidBox);
        int checkedIn = 0;
        // Passes repeat, up to six, until at least one of the two rooms is checked in.
        for (int pass = 0; pass < 6 && checkedIn == 0; ++pass) {
            // Each pass resets both rooms to vacant with no guest and status 0, so any check-in
            // and its status come from this pass.
            for (const std::string room : {"1201", "1203"}) {
                hotel.SetOccupied(room, false);
                bed.removeAll("guest", R"({"mailbox": ")" + room + R"("})");
            }
            DBACCESS::MongoConnection raw(bed.mongo().address());
            raw.Update("corvel", "mailbox", *HotelTestbed::document(R"({"_id": {"$in": ["1201", "1203"]}})"),
                       *HotelTestbed::document(R"({"$set": {"room.status": 0}})"), false, true);
            OccupancyChoices choices;
            choices.maidStatus = c.maidBox;
            ScriptedHost h;
            ASSERT_EQ(ROOMSEED::RandomizeOccupancy(h, OccupancyPass::Automation, choices), RunEnd::Finished);
            for (const std::string& s : h.statuses) {
                const std::string room = RoomOf(s);
                // Only check-ins of 1201 and 1203 are judged, because those are the rooms reset
                // above.
                if (s.find("Check in ") != 0 || (room != "1201" && room != "1203")) continue;
                ++checkedIn;
                EXPECT_EQ(hotel.Field(room, "room.status"), c.expected) << s;
            }
            EXPECT_TRUE(h.reports.empty()) << h.reports[0];
        }
        EXPECT_GT(checkedIn, 0);
    }
}

TEST_F(RoomseedOccupancy, TheDialogSetsAMaidStatusForEveryRoomItDrew) {
    TESTSUPPORT::TempDir noVoices("no-voices");
    // Points the speech data at an empty folder, so no voice is installed.
    bed.registry().setStandIn("SpeechDataPath", noVoices.path());
    int drawn = 0;
    for (int pass = 0; pass < 4; ++pass) {
        DBACCESS::MongoConnection raw(bed.mongo().address());
        // Resetting every hotel room to status 0 before each pass makes a 4 afterwards come from
        // this pass.
        raw.Update("corvel", "mailbox", *HotelTestbed::document(R"({"tenantid": "hotel"})"),
                   *HotelTestbed::document(R"({"$set": {"room.status": 0}})"), false, true);
        OccupancyChoices choices;
        choices.nameRecording = true;  // no voice installed: nothing recorded, no failure
        choices.greeting = true;
        ScriptedHost h;
        ASSERT_EQ(ROOMSEED::RandomizeOccupancy(h, OccupancyPass::Dialog, choices), RunEnd::Finished);
        EXPECT_TRUE(h.reports.empty()) << h.reports[0];
        EXPECT_TRUE(h.StatusesStartingWith("Creating ").empty());
        for (const std::string& s : h.statuses) {
            const std::string room = RoomOf(s);
            if (room == "2201" || room.empty()) continue;  // the annex has no maid codes
            const bool skipped = s.find("Skipping") == 0;
            // A room the dialog drew gets code 4, and a skipped room keeps 0.
            EXPECT_EQ(hotel.Field(room, "room.status"), skipped ? "0" : "4") << s;
            if (!skipped) ++drawn;
        }
    }
    EXPECT_GT(drawn, 0);
}

TEST_F(RoomseedOccupancy, CancelStopsThePassAndTheHookRunsPerRoom) {
    ScriptedHost h;
    // Cancelling at step 2 leaves one room done: the hook has run once and the dialog is closed
    // once.
    h.cancelAtStep = 2;
    int hooks = 0;
    EXPECT_EQ(ROOMSEED::RandomizeOccupancy(h, OccupancyPass::Dialog, OccupancyChoices(), [&] { ++hooks; }),
              RunEnd::Cancelled);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(h.closed, 1);
}

}  // namespace

TEST_F(RoomseedOccupancy, WithAVoiceTheDialogRecordsTheNameAndAGreetingOfANewGuest) {
    // Each room needs its VMUSER folder for the name and greeting files to be written into.
    for (const std::string& room : Hotel::kRooms) std::filesystem::create_directories(bed.dataFile("VMUSER/" + room));
    DBACCESS::MongoConnection raw(bed.mongo().address());
    raw.Update("corvel", "mailbox", *HotelTestbed::document(R"({"tenantid": "hotel"})"),
               *HotelTestbed::document(R"({"$set": {"room.occupied": false}})"), false, true);
    OccupancyChoices choices;
    choices.nameRecording = true;
    choices.greeting = true;
    choices.maidStatus = false;
    std::string room;
    // Up to eight passes, stopping at the first check-in, because which room gets a guest is
    // random.
    for (int pass = 0; pass < 8 && room.empty(); ++pass) {
        ScriptedHost h;
        ASSERT_EQ(ROOMSEED::RandomizeOccupancy(h, OccupancyPass::Dialog, choices), RunEnd::Finished);
        EXPECT_TRUE(h.reports.empty()) << h.reports[0];
        for (const std::string& s : h.statuses) {
            if (s.find("Check in ") != 0) continue;
            room = RoomOf(s);
            // The first checked-in room must have both a name and a greeting created by a voice.
            ASSERT_FALSE(h.StatusesStartingWith("Creating name for " + room + " using ").empty());
            ASSERT_FALSE(h.StatusesStartingWith("Creating greeting for " + room + " using ").empty());
            break;
        }
    }
    ASSERT_FALSE(room.empty()) << "no room was checked in";
    EXPECT_EQ(hotel.Field(room, "name_recording"), "1");
    EXPECT_EQ(hotel.Field(room, "busy_greeting"), "2");
    EXPECT_EQ(hotel.Field(room, "rna_greeting"), "2");
    // Both files are spoken WAV files in the room's folder.
    int wav = 0;
    int grt = 0;
    for (const auto& entry : std::filesystem::directory_iterator(bed.dataFile("VMUSER/" + room))) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 is a starts-with test. Name files are "name…" with a .wav
        // extension, greetings any .grt file.
        const bool isName = name.rfind("name", 0) == 0 && entry.path().extension() == ".wav";
        const bool isGreeting = entry.path().extension() == ".grt";
        if (!isName && !isGreeting) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // Both kinds must begin with a RIFF header and hold more than 1000 bytes of audio.
        char head[4] = {};
        in.read(head, 4);
        EXPECT_EQ(std::string(head, 4), "RIFF") << name;
        EXPECT_GT(entry.file_size(), 1000u) << name;
        (isName ? wav : grt) += 1;
    }
    EXPECT_EQ(wav, 1);
    EXPECT_EQ(grt, 1);
}
