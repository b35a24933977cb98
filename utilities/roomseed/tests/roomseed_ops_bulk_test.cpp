// The bulk room operations on the hotel test bed: the service gate, their progress lines and
// what they store, Cancel, and a database that stops in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "alerts.h"
#include "bulk_ops.h"
#include "occupancy.h"
#include "room_creation.h"
#include "room_frame.h"
#include "dbaccess/bsonconvert.h"
#include "dbaccess/mongodbaccess.h"
#include "dbaccess/plgroup.h"
#include "dbaccess/plhostel.h"
#include "dbaccess/pltenant.h"
#include "dbaccess/wakeupcall.h"
#include "platform/files.h"
#include "roomseed_ops_support.h"
#include "testsupport/fault_sweep.h"

namespace {

using ROOMSEED::RunEnd;
using ROOMSEEDTEST::Hotel;
using ROOMSEEDTEST::ScriptedHost;
using TESTSUPPORT::HotelTestbed;

class RoomseedBulk : public ::testing::Test {
protected:
    void SetUp() override { std::srand(7); }
    Hotel hotel;
    HotelTestbed& bed = hotel.bed;
    ScriptedHost host;
};

TEST_F(RoomseedBulk, WithTheServiceStoppedNothingRunsAndNothingIsAsked) {
    const std::vector<std::pair<const char*, std::function<RunEnd(ScriptedHost&)>>> operations = {
        {"check in all", ROOMSEED::CheckInAll},
        {"check out all", ROOMSEED::CheckOutAll},
        {"maid status", [](ScriptedHost& h) { return ROOMSEED::RandomizeMaidStatus(h, true); }},
        {"cancel wake-ups", ROOMSEED::CancelAllWakeups},
        {"wake-up calls", ROOMSEED::RandomizeWakeupCalls},
        {"inventory", ROOMSEED::PostRandomInventory},
        {"voice messages", ROOMSEED::PostRandomMessages},
        {"text messages", ROOMSEED::PostRandomTextMessages},
        {"create rooms",
         [](ScriptedHost& h) {
             ROOMSEED::CreateRoomsInput in;
             in.tenantName = "Harbour Hotel";
             in.floors = 1;
             in.roomsPerFloor = 1;
             return ROOMSEED::CreateRooms(h, in);
         }},
        {"occupancy",
         [](ScriptedHost& h) {
             return ROOMSEED::RandomizeOccupancy(h, ROOMSEED::OccupancyPass::Dialog, ROOMSEED::OccupancyChoices());
         }},
    };
    for (const auto& op : operations) {
        SCOPED_TRACE(op.first);
        ScriptedHost stopped;
        stopped.service = false;
        stopped.answers = {true};
        EXPECT_EQ(op.second(stopped), RunEnd::NotRun);
        EXPECT_TRUE(stopped.captions.empty());
        EXPECT_TRUE(stopped.questions.empty());
        EXPECT_TRUE(stopped.statuses.empty());
        EXPECT_TRUE(stopped.reports.empty());
    }
    EXPECT_TRUE(bed.stored("reportmbactivity").empty());
    EXPECT_EQ(bed.stored("mailbox").size(), 5u);
}

TEST_F(RoomseedBulk, CheckInAllFillsTheVacantRoomsAndLeavesTheOccupiedOne) {
    for (int i = 0; i < 3; ++i) bed.insert("language", R"({"_id": )" + std::to_string(101 + i) + R"(, "name": "L"})");
    ASSERT_EQ(ROOMSEED::CheckInAll(host), RunEnd::Finished);
    EXPECT_EQ(host.captions, std::vector<std::string>{"Checking in all rooms"});
    EXPECT_EQ(host.ranges, std::vector<int32_t>{4});
    EXPECT_EQ(host.steps, 4);
    EXPECT_EQ(host.closed, 1);
    EXPECT_TRUE(host.reports.empty());
    ASSERT_EQ(host.statuses.size(), 4u);
    EXPECT_EQ(host.statuses[1], "Already checked in 1202");
    for (const std::string room : {"1201", "1203", "2201"}) {
        SCOPED_TRACE(room);
        const std::string line = host.statuses[room == "1201" ? 0 : room == "1203" ? 2 : 3];
        const bool vip = line == "Check in " + room + " as Ann Lee VIP";
        EXPECT_TRUE(vip || line == "Check in " + room + " as Ann Lee") << line;
        EXPECT_EQ(hotel.Field(room, "room.occupied"), "true");
        EXPECT_EQ(hotel.Field(room, "name.first_display"), "Ann");
        EXPECT_EQ(hotel.Field(room, "room.vip"), vip ? "true" : "false");
        const std::string language = hotel.Field(room, "language");
        EXPECT_TRUE(language == "0" || language == "101" || language == "102" || language == "103") << language;
    }
    // The occupied room was not touched.
    EXPECT_EQ(hotel.Field("1202", "name.first_display"), "Ada");
    EXPECT_EQ(bed.stored("reportmbactivity", R"({"activity": 21})").size(), 3u);
}

TEST_F(RoomseedBulk, VipGuestsAreExactlyTheLinesEndingInVip) {
    // Passes until both kinds of line showed up: a guest is a VIP 1 time in 31, and the draws are
    // not the same from run to run (the database driver draws from the same generator), so 60
    // passes leave a chance of about 1 in 2,500 to see none.
    std::set<bool> seen;
    for (int pass = 0; pass < 60 && seen.size() < 2; ++pass) {
        for (const std::string& room : Hotel::kRooms) hotel.SetOccupied(room, false);
        ScriptedHost h;
        ASSERT_EQ(ROOMSEED::CheckInAll(h), RunEnd::Finished);
        for (std::size_t i = 0; i < h.statuses.size(); ++i) {
            const std::string& room = Hotel::kRooms[i];
            const bool vip = h.statuses[i].size() > 4 && h.statuses[i].compare(h.statuses[i].size() - 4, 4, " VIP") == 0;
            EXPECT_EQ(hotel.Field(room, "room.vip"), vip ? "true" : "false") << h.statuses[i];
            seen.insert(vip);
        }
    }
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(RoomseedBulk, CheckOutAllAsksWhetherVacantRoomsAreIncluded) {
    struct Case {
        bool answer;
        std::vector<std::string> lines;
        std::size_t reports;
    };
    const std::vector<Case> cases = {
        {false,
         {"Already checked out 1201", "Check out 1202", "Already checked out 1203", "Already checked out 2201"},
         1},
        {true, {"Check out 1201", "Check out 1202", "Check out 1203", "Check out 2201"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        bed.removeAll("reportmbactivity");
        hotel.SetOccupied("1202", true);
        ScriptedHost h;
        h.answers = {c.answer};
        ASSERT_EQ(ROOMSEED::CheckOutAll(h), RunEnd::Finished);
        EXPECT_EQ(h.questions, std::vector<std::string>{"Include checked out rooms? | Attention"});
        EXPECT_EQ(h.statuses, c.lines);
        EXPECT_EQ(bed.stored("reportmbactivity", R"({"activity": 22, "result": 0})").size(), c.reports);
        EXPECT_EQ(hotel.Field("1202", "room.occupied"), "false");
        EXPECT_TRUE(h.reports.empty());
    }
}

TEST_F(RoomseedBulk, MaidStatusPicksOnlyCodesWithADisplayText) {
    // 3 has a blank text; 7 is disabled, which the maid-status button does not mind.
    hotel.SetMaidCodes({{2, "Clean", true}, {3, "  ", true}, {7, "Dirty", false}});
    const std::regex line("Setting status for (\\d+) to (\\d+)");
    int hits = 0;
    for (int pass = 0; pass < 12; ++pass) {
        ScriptedHost h;
        ASSERT_EQ(ROOMSEED::RandomizeMaidStatus(h, true), RunEnd::Finished);
        EXPECT_EQ(h.captions, std::vector<std::string>{"Randomize Maid status"});
        for (const std::string& s : h.statuses) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(s, m, line)) << s;
            // The annex's server has no maid codes: its room never gets one.
            EXPECT_NE(m[1].str(), "2201");
            EXPECT_TRUE(m[2] == "2" || m[2] == "7") << s;
            EXPECT_EQ(hotel.Field(m[1], "room.status"), m[2].str());
            ++hits;
        }
    }
    EXPECT_GT(hits, 0);

    // Without checked-out rooms only the occupied room can change.
    for (int pass = 0; pass < 12; ++pass) {
        ScriptedHost h;
        ROOMSEED::RandomizeMaidStatus(h, false);
        for (const std::string& s : h.statuses) EXPECT_EQ(s.find("Setting status for 1202 to "), 0u) << s;
    }
}

TEST_F(RoomseedBulk, WakeupCallsAreCreatedForOccupiedRoomsAndCancelledAgain) {
    for (const std::string& room : Hotel::kRooms) hotel.SetOccupied(room, true);
    hotel.ScriptTemplateEvents(200);
    const std::regex created("Wakeup call created for (\\d+) at (\\d{12})");
    std::set<std::string> rooms;
    std::size_t createdCalls = 0;
    for (int pass = 0; pass < 20 && rooms.empty(); ++pass) {
        ScriptedHost h;
        ASSERT_EQ(ROOMSEED::RandomizeWakeupCalls(h), RunEnd::Finished);
        EXPECT_TRUE(h.reports.empty()) << h.reports[0];
        for (const std::string& s : h.statuses) {
            std::smatch m;
            if (!std::regex_match(s, m, created)) {
                EXPECT_EQ(s.find("Skipping "), 0u) << s;
                continue;
            }
            rooms.insert(m[1]);
            ++createdCalls;
            const auto calls = bed.stored("wakeupcall", R"({"mailbox": ")" + m[1].str() + R"(", "eventtime": ")" +
                                                            m[2].str() + R"("})");
            ASSERT_EQ(calls.size(), 1u) << s;
            EXPECT_EQ(HotelTestbed::fieldText(calls[0], "actor"), "Ann Lee");
        }
    }
    ASSERT_FALSE(rooms.empty());

    ScriptedHost h;
    ASSERT_EQ(ROOMSEED::CancelAllWakeups(h), RunEnd::Finished);
    EXPECT_EQ(h.captions, std::vector<std::string>{"Cancel all wakeups"});
    EXPECT_EQ(h.statuses.size(), createdCalls);
    for (const std::string& s : h.statuses) EXPECT_TRUE(rooms.count(s.substr(std::string("Cancel wakeup for ").size()))) << s;
    EXPECT_TRUE(h.reports.empty()) << h.reports[0];
    EXPECT_TRUE(bed.stored("wakeupcall", R"({"status": {"$in": [0, 1]}})").empty());

    // Nothing left to cancel: no progress window at all.
    ScriptedHost again;
    EXPECT_EQ(ROOMSEED::CancelAllWakeups(again), RunEnd::Finished);
    EXPECT_TRUE(again.captions.empty());
}

TEST_F(RoomseedBulk, InventoryWithOneItemPostsItAtMostOncePerRoomAndEnds) {
    for (const std::string& room : Hotel::kRooms) hotel.SetOccupied(room, true);
    bed.insert("isi-category", R"({"_id": "10", "description": "Minibar", "tenantid": ""})");
    bed.insert("isi-item", R"({"_id": "100", "categoryid": "10", "description": "Water", "price": "2.50", "tenantid": ""})");
    const std::regex line("Posting ([12]) items for room (\\d+) as Ann Lee");
    std::size_t lines = 0;
    for (int pass = 0; pass < 10; ++pass) {
        ScriptedHost h;
        ASSERT_EQ(ROOMSEED::PostRandomInventory(h), RunEnd::Finished);
        std::set<std::string> posted;
        for (const std::string& s : h.statuses) {
            std::smatch m;
            if (!std::regex_match(s, m, line)) {
                EXPECT_EQ(s.find("Skipping "), 0u) << s;
                continue;
            }
            EXPECT_TRUE(posted.insert(m[2]).second) << s;
            ++lines;
        }
        EXPECT_TRUE(h.reports.empty());
    }
    EXPECT_GT(lines, 0u);
    EXPECT_EQ(bed.stored("isi-post").size(), lines);
}

TEST_F(RoomseedBulk, AnItemThatCannotBePostedIsStillAnnouncedAndCountsAsFailed) {
    for (const std::string& room : Hotel::kRooms) hotel.SetOccupied(room, true);
    // Its category is missing, so no post can be built for it.
    bed.insert("isi-item", R"({"_id": "101", "categoryid": "99", "description": "Juice", "price": "3.00", "tenantid": ""})");
    const std::regex line("Posting ([12]) items for room (\\d+) as Ann Lee");
    std::size_t announced = 0;
    for (int pass = 0; pass < 20; ++pass) {
        ScriptedHost h;
        ASSERT_EQ(ROOMSEED::PostRandomInventory(h), RunEnd::Finished);
        std::size_t lines = 0;
        for (const std::string& s : h.statuses) lines += std::regex_match(s, line);
        announced += lines;
        if (lines == 0) {
            EXPECT_TRUE(h.reports.empty()) << h.reports[0];
            continue;
        }
        ASSERT_EQ(h.reports.size(), 1u);
        const std::string rooms = lines == 1 ? "1 room" : std::to_string(lines) + " rooms";
        EXPECT_EQ(h.reports[0], "Posting Inventory: " + rooms + " failed; first error: Item 101 could not be posted");
    }
    EXPECT_GT(announced, 0u);
    EXPECT_TRUE(bed.stored("isi-post").empty());
}

TEST_F(RoomseedBulk, TextAndVoiceMessagesGoOnlyToOccupiedRooms) {
    const std::regex posting("Posting ([012]) to 1202");
    for (int pass = 0; pass < 6; ++pass) {
        ScriptedHost text;
        ASSERT_EQ(ROOMSEED::PostRandomTextMessages(text), RunEnd::Finished);
        ASSERT_EQ(text.statuses.size(), 4u);
        EXPECT_EQ(text.statuses[0], "Skipping 1201, unoccupied");
        EXPECT_EQ(text.statuses[2], "Skipping 1203, unoccupied");
        EXPECT_EQ(text.statuses[3], "Skipping 2201, unoccupied");
        std::smatch m;
        if (std::regex_match(text.statuses[1], m, posting))
            EXPECT_EQ(hotel.Field("1202", "room.textcount"), m[1].str());
        else
            EXPECT_EQ(text.statuses[1], "Skipping 1202");

        ScriptedHost voice;
        ASSERT_EQ(ROOMSEED::PostRandomMessages(voice), RunEnd::Finished);
        ASSERT_EQ(voice.statuses.size(), 4u);
        EXPECT_EQ(voice.statuses[0], "Skipping 1201, unoccupied");
        EXPECT_TRUE(voice.statuses[1] == "Posting to 1202" || voice.statuses[1] == "Skipping 1202") << voice.statuses[1];
    }
}

TEST_F(RoomseedBulk, CancelStopsBeforeTheNextRoom) {
    host.answers = {true};
    host.cancelAtStep = 3;
    EXPECT_EQ(ROOMSEED::CheckOutAll(host), RunEnd::Cancelled);
    EXPECT_EQ(host.statuses, (std::vector<std::string>{"Check out 1201", "Check out 1202"}));
    EXPECT_EQ(host.closed, 1);
    EXPECT_EQ(bed.stored("reportmbactivity", R"({"activity": 22})").size(), 2u);
    EXPECT_EQ(hotel.Field("1202", "room.occupied"), "false");
}

TEST_F(RoomseedBulk, ADatabaseThatStopsMidwayEndsWithOneLineSayingHowManyRoomsFailed) {
    host.answers = {true};
    host.onStep = [&](int32_t step) {
        if (step == 2) bed.mongo().stop();
    };
    EXPECT_EQ(ROOMSEED::CheckOutAll(host), RunEnd::Finished);
    EXPECT_EQ(host.steps, 4);  // every room was tried
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Check out 1201"});
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0].find("Checking out all rooms: 3 rooms failed; first error: "), 0u) << host.reports[0];
    EXPECT_GT(host.reports[0].size(), std::string("Checking out all rooms: 3 rooms failed; first error: ").size());
}

TEST_F(RoomseedBulk, ACommandThatAnswersADatabaseErrorCountsTheRoomAsFailedWithThatText) {
    // A fault at each command of a check-out of the one occupied room: whatever the command
    // answers when it fails is the room's failure, with its text.
    const std::string address = bed.mongo().address();
    const auto start = TESTSUPPORT::DatabaseSnapshot::Take(address);
    TESTSUPPORT::FaultInjector faults(address);
    faults.startCounting();
    {
        ScriptedHost clean;
        ASSERT_EQ(ROOMSEED::CheckOutAll(clean), RunEnd::Finished);
        ASSERT_TRUE(clean.reports.empty()) << clean.reports[0];
    }
    const int64_t total = faults.stopCounting();
    const std::string head = "Checking out all rooms: 1 room failed; first error: ";
    std::set<std::string> texts;
    for (int64_t n = 1; n <= total; ++n) {
        SCOPED_TRACE(n);
        start.restore(address);
        ScriptedHost faulted;
        faults.arm(TESTSUPPORT::FaultKind::ServerError, n);
        EXPECT_EQ(ROOMSEED::CheckOutAll(faulted), RunEnd::Finished);
        faults.off();
        if (faulted.reports.empty()) continue;
        ASSERT_EQ(faulted.reports.size(), 1u);
        // The room list itself: no room was tried.
        if (faulted.reports[0].find("Checking out all rooms: the rooms could not be read; ") == 0) continue;
        ASSERT_EQ(faulted.reports[0].find(head), 0u) << faulted.reports[0];
        const std::string text = faulted.reports[0].substr(head.size());
        EXPECT_FALSE(text.empty());
        texts.insert(text);
    }
    EXPECT_EQ(texts.count("Database error"), 1u) << ::testing::PrintToString(texts);
}

TEST_F(RoomseedBulk, EveryRecordReadTellsFoundMissingAndFailed) {
    using DBACCESS::ReadOutcome;
    bed.insert("group", R"({"_id": "9100", "type": 3, "members": []})");
    bed.insert("wakeupcall", R"({"wakeupid": "w1", "mailbox": "1202", "eventtime": "209901010700", "status": 0,)"
                             R"( "actor": "Desk", "source": 10, "tenantid": "hotel"})");
    struct Case {
        const char* name;
        std::string present, absent;
        std::function<ReadOutcome(const std::string&, std::string&)> read;
    };
    const auto readWith = [](auto& record, auto readIt) {
        return [&record, readIt](const std::string& key, std::string& error) {
            return ROOMSEED::ReadRecord(record, [&](std::string& e) { return readIt(record, key, e); }, "unreadable",
                                        error);
        };
    };
    DBACCESS::PLMailbox mailbox;
    DBACCESS::PLTenant tenant;
    DBACCESS::PLGroup group;
    DBACCESS::PLHostel hostel;
    DBACCESS::WakeupCallEntry call;
    const std::vector<Case> cases = {
        {"mailbox", "1202", "4711",
         readWith(mailbox, [](DBACCESS::PLMailbox& r, const std::string& k, std::string& e) { return r.Read(k, e); })},
        {"tenant", "hotel", "nowhere",
         readWith(tenant, [](DBACCESS::PLTenant& r, const std::string& k, std::string& e) { return r.Read(k, e); })},
        {"group", "9100", "9101",
         readWith(group, [](DBACCESS::PLGroup& r, const std::string& k, std::string& e) { return r.Read(k, e); })},
        {"hostel", "1", "9",
         readWith(hostel,
                  [](DBACCESS::PLHostel& r, const std::string& k, std::string& e) { return r.ReadServer(std::stoi(k), e); })},
        {"wake-up call", "w1", "w2",
         readWith(call, [](DBACCESS::WakeupCallEntry& r, const std::string& k, std::string& e) { return r.ReadById(k, e); })},
    };
    const std::string address = bed.mongo().address();
    TESTSUPPORT::FaultInjector faults(address);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(c.read(c.present, error), ReadOutcome::Found);
        EXPECT_EQ(error, "");
        EXPECT_EQ(c.read(c.absent, error), ReadOutcome::Missing);
        EXPECT_EQ(error, "");
        for (const TESTSUPPORT::FaultKind kind : {TESTSUPPORT::FaultKind::ServerError, TESTSUPPORT::FaultKind::CloseConnection}) {
            SCOPED_TRACE(TESTSUPPORT::FaultKindName(kind));
            faults.arm(kind, 1);
            const ReadOutcome outcome = c.read(c.present, error);
            faults.off();
            EXPECT_EQ(outcome, ReadOutcome::Failed);
            EXPECT_FALSE(error.empty());
        }
    }
    bed.mongo().stop();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", database stopped");
        std::string error;
        EXPECT_EQ(c.read(c.present, error), ReadOutcome::Failed);
        EXPECT_FALSE(error.empty());
    }
}

// A listed room whose stored mailbox cannot be read as one (it cannot be decoded, or is stored
// under a number that is no text) counts as failed with the reason, whatever the operation, and is
// left byte for byte as stored; the other rooms are done. Room creation makes nothing over it.
TEST_F(RoomseedBulk, ARoomThatCannotBeDecodedCountsAsFailedWithTheReasonAndIsLeftAsStored) {
    bed.insert("mailbox", R"({"_id": "102", "number": "102", "type": 5, "tenantid": "annex", "cosname": "guest",)"
                          R"( "room": {"occupied": true}, "extension": [5]})");
    bed.insert("mailbox", R"({"_id": 1299, "number": "1299", "type": 5, "tenantid": "hotel", "cosname": "guest",)"
                          R"( "room": {"occupied": true}})");
    const auto storedBytes = [&] { return bed.storedBytes("mailbox", {R"({"_id": "102"})", R"({"_id": 1299})"}); };
    const std::string before = storedBytes();
    ASSERT_TRUE(PLATFORM::CreateDirectories(bed.dataFile("TEMPLATES")));
    ASSERT_TRUE(PLATFORM::CopyFile(std::string(CORVEL_SOURCE_DIR) + "/data/TEMPLATES/guest.mbx.json",
                                   bed.dataFile("TEMPLATES/guest.mbx.json")));
    for (const std::string& room : Hotel::kRooms) hotel.SetOccupied(room, true);
    hotel.ScriptTemplateEvents(200);
    struct Case {
        const char* name;
        std::function<RunEnd(ScriptedHost&)> run;
        std::function<void()> othersDone;
        const char* failed = "2 rooms";  // both odd rooms are listed; creation meets only 102
    };
    const auto occupiedRooms = [&] {
        std::set<std::string> rooms;
        for (const std::string& room : Hotel::kRooms)
            if (hotel.Field(room, "room.occupied") == "true") rooms.insert(room);
        return rooms;
    };
    const std::vector<Case> cases = {
        {"check out all", ROOMSEED::CheckOutAll, [&] { EXPECT_TRUE(occupiedRooms().empty()); }},
        {"emergency alerts",
         [&](ScriptedHost& h) {
             // Vacant rooms raise no alert, so both passes go over every room.
             for (const std::string& room : Hotel::kRooms) hotel.SetOccupied(room, false);
             return ROOMSEED::PostRandomAlerts(h);
         },
         {}},
        {"check in all", ROOMSEED::CheckInAll,
         [&] { EXPECT_EQ(occupiedRooms(), std::set<std::string>(Hotel::kRooms.begin(), Hotel::kRooms.end())); }},
        {"wake-up calls", ROOMSEED::RandomizeWakeupCalls, {}},
        {"inventory", ROOMSEED::PostRandomInventory, {}},
        {"voice messages", ROOMSEED::PostRandomMessages, {}},
        {"text messages", ROOMSEED::PostRandomTextMessages, {}},
        {"occupancy",
         [](ScriptedHost& h) {
             return ROOMSEED::RandomizeOccupancy(h, ROOMSEED::OccupancyPass::Automation, ROOMSEED::OccupancyChoices());
         },
         {}},
        {"create rooms",
         [](ScriptedHost& h) {
             ROOMSEED::CreateRoomsInput in;
             in.tenantName = "Harbour Annex";
             in.floors = 2;
             in.roomsPerFloor = 3;
             return ROOMSEED::CreateRooms(h, in);
         },
         [&] {
             for (const char* room : {"101", "103", "201", "202", "203"})
                 EXPECT_EQ(hotel.Field(room, "type"), "5") << room;
         },
         "1 room"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHost h;
        h.answers = {true};
        EXPECT_EQ(c.run(h), RunEnd::Finished);
        EXPECT_EQ(storedBytes(), before);
        EXPECT_EQ(h.reports.size(), 1u) << ::testing::PrintToString(h.reports);
        const std::string report = h.reports.empty() ? std::string() : h.reports[0];
        const std::string counted =
            std::string(": ") + c.failed + " failed; first error: Room 102 cannot be decoded: ";
        EXPECT_EQ(report.find(counted), report.find(": ")) << report;
        EXPECT_GT(report.size(), report.find(counted) + counted.size()) << report;
        if (c.othersDone) c.othersDone();
    }
    EXPECT_TRUE(bed.stored("wakeupcall", R"({"mailbox": "102"})").empty());
    EXPECT_TRUE(bed.stored("isi-post", R"({"room": "102"})").empty());
    EXPECT_TRUE(bed.stored("taskspbxlink", R"({"mailbox": "102"})").empty());
}

// The bulk tests with the stand-in logging its requests, so that a test can fail one read by its
// place among the commands of a run.
class RoomseedBulkReads : public ::testing::Test {
protected:
    void SetUp() override { std::srand(7); }
    static TESTSUPPORT::HotelTestbed::Options Logged() {
        TESTSUPPORT::HotelTestbed::Options options;
        options.logRequests = true;
        return options;
    }
    // The commands the fail point counts that the run sends ("find corvel.mailbox"), in order.
    std::vector<std::string> CommandsOf(const std::function<void()>& run) {
        const std::size_t from = bed.mongo().output().size();
        run();
        return TESTSUPPORT::FaultInjector::CountedCommands(bed.mongo().output().substr(from));
    }

    Hotel hotel{Logged()};
    HotelTestbed& bed = hotel.bed;
};

// A listed room whose read the database fails counts as failed with that read's reason, whatever
// the operation, and is left byte for byte as stored; the run goes on over the other rooms.
TEST_F(RoomseedBulkReads, ARoomWhoseReadTheDatabaseFailsCountsAsFailedWithTheReasonAndIsLeftAsStored) {
    for (const std::string& room : Hotel::kRooms) hotel.SetOccupied(room, true);
    hotel.SetOccupied("1201", false);
    hotel.ScriptTemplateEvents(200);
    const std::string address = bed.mongo().address();
    TESTSUPPORT::FaultInjector faults(address);

    // What a read of 1201 gives as its reason when the database fails it.
    std::string reason;
    {
        DBACCESS::PLMailbox mailbox;
        faults.arm(TESTSUPPORT::FaultKind::ServerError, 1);
        const ROOMSEED::RoomState state = ROOMSEED::ReadListedRoom("1201", mailbox, reason);
        faults.off();
        ASSERT_EQ(state, ROOMSEED::RoomState::Failed);
        ASSERT_FALSE(reason.empty());
    }
    // 1201 is the first listed room: its read is the mailbox read after the room list's (in a second
    // pass over the rooms, the first read after the first pass's).
    const auto roomRead = [](const std::vector<std::string>& commands, int nth) -> int64_t {
        int seen = 0;
        for (std::size_t i = 0; i < commands.size(); ++i)
            if (commands[i] == "find corvel.mailbox" && ++seen == nth) return static_cast<int64_t>(i) + 1;
        return 0;
    };
    const auto vacant = [&](const std::string& room) { return hotel.Field(room, "room.occupied") == "false"; };
    struct Case {
        const char* name;
        std::string caption;
        std::function<RunEnd(ScriptedHost&)> run;
        std::function<void()> othersDone;
        std::function<void()> ground = {};  // on the start, before the run
        int read = 2;                        // which mailbox read of the run fails
    };
    const std::vector<Case> cases = {
        {"check out all", "Checking out all rooms", ROOMSEED::CheckOutAll,
         [&] {
             for (const char* room : {"1202", "1203", "2201"}) EXPECT_TRUE(vacant(room)) << room;
         }},
        {"check in all", "Checking in all rooms", ROOMSEED::CheckInAll, {}},
        {"wake-up calls", "Creating Wakeup Calls", ROOMSEED::RandomizeWakeupCalls, {}},
        {"inventory", "Posting Inventory", ROOMSEED::PostRandomInventory, {}},
        {"voice messages", "Posting random messages", ROOMSEED::PostRandomMessages, {}},
        {"text messages", "Posting random text messages", ROOMSEED::PostRandomTextMessages, {}},
        {"occupancy", "Randomize Occupancy",
         [](ScriptedHost& h) {
             return ROOMSEED::RandomizeOccupancy(h, ROOMSEED::OccupancyPass::Automation, ROOMSEED::OccupancyChoices());
         },
         {}},
        // Vacant rooms raise no alert, so no alert ends the run before the last room.
        {"emergency alerts", "Randomize EAS", ROOMSEED::PostRandomAlerts, {},
         [&] {
             for (const std::string& room : Hotel::kRooms) hotel.SetOccupied(room, false);
         }},
        // The same room failing in the second pass, which follows a first pass that raised no alert.
        {"emergency alerts, second pass", "Randomize EAS", ROOMSEED::PostRandomAlerts, {},
         [&] {
             for (const std::string& room : Hotel::kRooms) hotel.SetOccupied(room, false);
         },
         2 + static_cast<int>(Hotel::kRooms.size())},
    };
    const auto start = TESTSUPPORT::DatabaseSnapshot::Take(address);
    const auto storedRoom = [&] { return bed.storedBytes("mailbox", {R"({"_id": "1201"})"}); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ground = [&] {
            start.restore(address);
            if (c.ground) c.ground();
        };
        ground();
        ScriptedHost clean;
        clean.answers = {true};
        const std::vector<std::string> commands = CommandsOf([&] { EXPECT_EQ(c.run(clean), RunEnd::Finished); });
        EXPECT_TRUE(clean.reports.empty()) << ::testing::PrintToString(clean.reports);
        const int64_t read = roomRead(commands, c.read);
        ASSERT_GT(read, 0) << ::testing::PrintToString(commands);

        ground();
        const std::string before = storedRoom();
        ScriptedHost faulted;
        faulted.answers = {true};
        faults.arm(TESTSUPPORT::FaultKind::ServerError, read);
        EXPECT_EQ(c.run(faulted), RunEnd::Finished);
        faults.off();
        EXPECT_EQ(faulted.steps, 4);
        EXPECT_EQ(storedRoom(), before);
        EXPECT_EQ(faulted.reports,
                  std::vector<std::string>{c.caption + ": 1 room failed; first error: " + ROOMSEED::ShownError(reason)});
        if (c.othersDone) c.othersDone();
    }
}

TEST_F(RoomseedBulk, ADatabaseThatIsDownFromTheStartIsReported) {
    bed.mongo().stop();
    const struct {
        RunEnd (*operation)(ROOMSEED::OperationHost&);
        const char* report;
    } cases[] = {
        {ROOMSEED::PostRandomTextMessages,
         "Posting random text messages: the rooms could not be read; Unable to connect to the database"},
        {ROOMSEED::PostRandomAlerts, "Randomize EAS: the rooms could not be read; Unable to connect to the database"},
        // No connection is no "no calls".
        {ROOMSEED::CancelAllWakeups,
         "Cancel all wakeups: the wake-up calls could not be read; Unable to connect to the database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        ScriptedHost h;
        EXPECT_EQ(c.operation(h), RunEnd::Finished);
        EXPECT_EQ(h.steps, 0);
        ASSERT_EQ(h.reports.size(), 1u);
        EXPECT_EQ(h.reports[0], c.report);
    }
}

TEST(RoomseedReport, SecretsInFailureTextsNeverReachTheReportLine) {
    const struct {
        const char* why;
        const char* shown;
    } cases[] = {
        {"write refused: password=hunter2", "write refused: password=****"},
        {"connect mongodb://ops:hunter2@db1/x failed\n", "connect mongodb://ops:****@db1/x failed\\x0A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedHost host;
        ROOMSEED::RoomLoop loop(host, "Posting Inventory");
        loop.Start(2);
        ASSERT_TRUE(loop.Next());
        loop.Fail(c.why);
        ASSERT_TRUE(loop.Next());
        loop.Fail(std::runtime_error(c.why), "Test", 1);
        EXPECT_EQ(loop.Finish(), RunEnd::Finished);
        ASSERT_EQ(host.reports.size(), 1u);
        EXPECT_EQ(host.reports[0], std::string("Posting Inventory: 2 rooms failed; first error: ") + c.shown);
    }
}

}  // namespace
