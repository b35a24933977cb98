// roomseed's bulk operations with one database command failing: each operation runs once without
// a fault to count its commands, then again from the same start and seed with a sampled N-th
// command failing (a server error; or the connection closed from the N-th command on). After each
// faulted run: nothing was thrown, the run either says rooms failed or stored what its lines
// announce, no group lost a member and no room mailbox its number, tenant or type, and no DID
// names a room the operation does not bind. The same operation then runs to its end without a fault.
//
// N is sampled evenly over the count (first and last always in), so each operation stays within a
// few seconds; the count is printed with each failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "bulk_ops.h"
#include "occupancy.h"
#include "platform/files.h"
#include "room_creation.h"
#include "roomseed_ops_support.h"
#include "testsupport/fault_sweep.h"

namespace {

using ROOMSEED::RunEnd;
using ROOMSEEDTEST::Hotel;
using ROOMSEEDTEST::ScriptedHost;
using TESTSUPPORT::FaultInjector;
using TESTSUPPORT::FaultKind;
using TESTSUPPORT::HotelInvariants;
using TESTSUPPORT::HotelTestbed;

// Sampled commands per operation and fault kind.
constexpr int64_t kSamples = 10;

// One operation of the sweep.
struct Operation {
    const char* name;
    std::function<void(Hotel&)> setUp;  // brings the hotel to the start (fault-free)
    std::function<RunEnd(ScriptedHost&)> run;
    // What a run that reports no failure must have stored, checked against its status lines (the
    // database client draws from rand() too, so a run's random picks are read from its lines);
    // empty when all is there, else what is missing.
    std::function<std::string(Hotel&, const ScriptedHost&)> stored;
    HotelInvariants::Allowed allowed;
};

// The captures of every status line that matches the pattern.
std::vector<std::smatch> Lines(const ScriptedHost& host, const std::regex& pattern) {
    std::vector<std::smatch> out;
    for (const std::string& line : host.statuses) {
        std::smatch m;
        if (std::regex_match(line, m, pattern)) out.push_back(m);
    }
    return out;
}

// "" when the field of the mailbox holds the value, else a line saying what it holds.
std::string Expect(Hotel& hotel, const std::string& mailbox, const std::string& field, const std::string& value) {
    const std::string stored = hotel.Field(mailbox, field);
    return stored == value ? std::string() : mailbox + " " + field + " is " + stored + ", not " + value + "\n";
}

// Each room that a line checks in holds the guest; each that a line checks out is vacant.
std::string GuestsAsAnnounced(Hotel& hotel, const ScriptedHost& host) {
    std::string out;
    static const std::regex in("Check in (?:additional guest to )?(\\d+) as Ann Lee( VIP)?");
    for (const std::smatch& m : Lines(host, in)) {
        out += Expect(hotel, m[1], "room.occupied", "true") + Expect(hotel, m[1], "name.first_display", "Ann");
        if (m[2].matched) out += Expect(hotel, m[1], "room.vip", "true");
    }
    static const std::regex out_("Check out (\\d+)");
    for (const std::smatch& m : Lines(host, out_)) out += Expect(hotel, m[1], "room.occupied", "false");
    return out;
}

std::string EveryRoom(Hotel& hotel, const std::string& field, const std::string& value) {
    std::string out;
    for (const std::string& room : Hotel::kRooms) out += Expect(hotel, room, field, value);
    return out;
}

// Per room, the documents of the collection ("room" or "mailbox" field, with the filter) against
// the lines that announce one each.
std::string CountsAsAnnounced(Hotel& hotel, const ScriptedHost& host, const std::regex& line, std::size_t roomGroup,
                              const std::string& collection, const std::string& key, const std::string& filter) {
    std::map<std::string, std::size_t> announced;
    for (const std::smatch& m : Lines(host, line)) ++announced[m[roomGroup]];
    std::string out;
    for (const std::string& room : Hotel::kRooms) {
        const std::string f = R"({")" + key + R"(": ")" + room + R"(")" + (filter.empty() ? "" : ", " + filter) + "}";
        const std::size_t stored = hotel.bed.stored(collection, f).size();
        if (stored != announced[room])
            out += room + ": " + std::to_string(stored) + " in " + collection + ", " + std::to_string(announced[room]) +
                   " announced\n";
    }
    return out;
}

bool RunsWithoutThrowing(const Operation& op, ScriptedHost& host) {
    try {
        op.run(host);
        return true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << op.name << " threw: " << e.what();
    } catch (...) {
        ADD_FAILURE() << op.name << " threw";
    }
    return false;
}

// A report that says the run did not get everything done.
bool SaysFailure(const ScriptedHost& host) {
    for (const std::string& line : host.reports)
        if (line.find(" failed; first error: ") != std::string::npos ||
            line.find(" could not be read; ") != std::string::npos)
            return true;
    return false;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

class RoomseedSweep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PLATFORM::CreateDirectories(bed.dataFile("TEMPLATES")));
        ASSERT_TRUE(PLATFORM::CopyFile(std::string(CORVEL_SOURCE_DIR) + "/data/TEMPLATES/guest.mbx.json",
                                       bed.dataFile("TEMPLATES/guest.mbx.json")));
        hotel.SetMaidCodes({{2, "Clean", true}, {4, "Inspected", true}});
        for (int i = 0; i < 3; ++i) bed.insert("language", R"({"_id": )" + std::to_string(101 + i) + R"(, "name": "L"})");
        // Every wake-up call booked gets an event name of its own.
        hotel.ScriptTemplateEvents(2000);
    }

    void Sweep(const Operation& op, unsigned seed) {
        SCOPED_TRACE(op.name);
        const std::string address = bed.mongo().address();
        if (op.setUp) {
            std::srand(seed + 1);
            op.setUp(hotel);
        }
        const auto start = TESTSUPPORT::DatabaseSnapshot::Take(address);
        FaultInjector faults(address);
        std::srand(seed);
        ScriptedHost clean;
        clean.answers = {true, true};
        const HotelInvariants initial = HotelInvariants::Read(address);
        faults.startCounting();
        ASSERT_TRUE(RunsWithoutThrowing(op, clean));
        const int64_t total = faults.stopCounting();
        ASSERT_TRUE(clean.reports.empty()) << Joined(clean.reports);
        ASSERT_EQ(op.stored(hotel, clean), "") << Joined(clean.statuses);
        // What the operation may change is what it changes without a fault.
        ASSERT_EQ(initial.violations(HotelInvariants::Read(address), op.allowed), "");
        ASSERT_GT(total, 0);

        for (const FaultKind kind : {FaultKind::ServerError, FaultKind::CloseConnection}) {
            for (const int64_t n : TESTSUPPORT::SampleEvenly(total, kSamples)) {
                SCOPED_TRACE(std::string(TESTSUPPORT::FaultKindName(kind)) + " at command " + std::to_string(n) +
                             " of " + std::to_string(total));
                start.restore(address);
                const HotelInvariants before = HotelInvariants::Read(address);
                std::srand(seed);
                ScriptedHost faulted;
                faulted.answers = {true, true};
                faults.arm(kind, n);
                const bool ran = RunsWithoutThrowing(op, faulted);
                faults.off();
                if (!ran) continue;
                if (!SaysFailure(faulted)) {
                    EXPECT_EQ(op.stored(hotel, faulted), "") << "no failure was reported, yet the change is not stored\n"
                                                             << Joined(faulted.statuses);
                }
                EXPECT_EQ(before.violations(HotelInvariants::Read(address), op.allowed), "");

                ScriptedHost again;
                again.answers = {true, true};
                ASSERT_TRUE(RunsWithoutThrowing(op, again));
                EXPECT_TRUE(again.reports.empty()) << Joined(again.reports);
            }
        }
    }

    Hotel hotel;
    HotelTestbed& bed = hotel.bed;
};

// Check-ins bind DIDs and check-outs take rooms out of their groups: any room may do either.
HotelInvariants::Allowed AnyRoomChangesHands() {
    HotelInvariants::Allowed allowed;
    for (const std::string& room : Hotel::kRooms) allowed.removeMember("", room).bindDid(room);
    return allowed;
}

// An update from roomseed gives the room a free DID when it holds none.
HotelInvariants::Allowed AnyRoomGetsADid() {
    HotelInvariants::Allowed allowed;
    for (const std::string& room : Hotel::kRooms) allowed.bindDid(room);
    return allowed;
}

void OccupyAll(Hotel& hotel) {
    for (const std::string& room : Hotel::kRooms) hotel.SetOccupied(room, true);
}

std::string MaidStatusAsAnnounced(Hotel& hotel, const ScriptedHost& host) {
    static const std::regex line("Setting status for (\\d+) to (\\d)");
    std::string out;
    for (const std::smatch& m : Lines(host, line)) {
        out += Expect(hotel, m[1], "room.status", m[2]);
        // The annex's server has no maid codes: a code for its room came from another server.
        if (m[1] == "2201") out += "2201 got a code of another tenant's server\n";
    }
    return out;
}

std::string TextCountsAsAnnounced(Hotel& hotel, const ScriptedHost& host) {
    static const std::regex line("Posting (\\d) to (\\d+)");
    std::string out;
    for (const std::smatch& m : Lines(host, line)) out += Expect(hotel, m[2], "room.textcount", m[1]);
    return out;
}

TEST_F(RoomseedSweep, RoomCommandOperations) {
    const std::vector<Operation> operations = {
        {"check in all", nullptr, ROOMSEED::CheckInAll,
         [](Hotel& h, const ScriptedHost& host) {
             return EveryRoom(h, "room.occupied", "true") + GuestsAsAnnounced(h, host);
         },
         AnyRoomChangesHands()},
        {"check out all", [](Hotel&) { ScriptedHost h; ROOMSEED::CheckInAll(h); }, ROOMSEED::CheckOutAll,
         [](Hotel& h, const ScriptedHost&) { return EveryRoom(h, "room.occupied", "false"); }, AnyRoomChangesHands()},
        {"maid status", nullptr, [](ScriptedHost& h) { return ROOMSEED::RandomizeMaidStatus(h, true); },
         MaidStatusAsAnnounced, AnyRoomGetsADid()},
        {"text messages", OccupyAll, ROOMSEED::PostRandomTextMessages, TextCountsAsAnnounced, AnyRoomGetsADid()},
        {"inventory",
         [](Hotel& h) {
             OccupyAll(h);
             h.bed.insert("isi-category", R"({"_id": "10", "description": "Minibar", "tenantid": ""})");
             h.bed.insert("isi-item",
                          R"({"_id": "100", "categoryid": "10", "description": "Water", "price": "2.50", "tenantid": ""})");
         },
         ROOMSEED::PostRandomInventory,
         [](Hotel& h, const ScriptedHost& host) {
             static const std::regex line("Posting [12] items for room (\\d+) as Ann Lee");
             return CountsAsAnnounced(h, host, line, 1, "isi-post", "room", "");
         },
         HotelInvariants::Allowed()},
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        Sweep(operations[i], 40 + static_cast<unsigned>(i));
        if (HasFatalFailure()) return;
    }
}

TEST_F(RoomseedSweep, WakeupOperations) {
    const std::string active = R"("status": {"$in": [0, 1]})";
    const std::vector<Operation> operations = {
        {"wake-up calls", OccupyAll, ROOMSEED::RandomizeWakeupCalls,
         [active](Hotel& h, const ScriptedHost& host) {
             static const std::regex line("Wakeup call created for (\\d+) at \\d{12}");
             return CountsAsAnnounced(h, host, line, 1, "wakeupcall", "mailbox", active);
         },
         HotelInvariants::Allowed()},
        {"cancel all wake-ups",
         [](Hotel& h) {
             OccupyAll(h);
             for (int pass = 0; pass < 4; ++pass) {
                 ScriptedHost host;
                 ROOMSEED::RandomizeWakeupCalls(host);
             }
         },
         ROOMSEED::CancelAllWakeups,
         [active](Hotel& h, const ScriptedHost&) {
             const std::size_t left = h.bed.stored("wakeupcall", "{" + active + "}").size();
             return left == 0 ? std::string() : std::to_string(left) + " calls still active\n";
         },
         HotelInvariants::Allowed()},
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        Sweep(operations[i], 50 + static_cast<unsigned>(i));
        if (HasFatalFailure()) return;
    }
}

// The members of a group as stored.
std::set<std::string> Members(Hotel& hotel, const std::string& group) {
    const HotelInvariants now = HotelInvariants::Read(hotel.bed.mongo().address());
    const auto it = now.groups.find(group);
    return it == now.groups.end() ? std::set<std::string>() : it->second;
}

TEST_F(RoomseedSweep, RoomCreation) {
    Operation create{"create rooms", nullptr,
                     [](ScriptedHost& h) {
                         ROOMSEED::CreateRoomsInput in;
                         in.tenantName = "Harbour Annex";
                         in.floors = 2;
                         in.roomsPerFloor = 2;
                         in.extensionPrefix = "7";
                         in.createGroups = true;
                         in.createDistributionLists = true;
                         return ROOMSEED::CreateRooms(h, in);
                     },
                     [](Hotel& h, const ScriptedHost& host) {
                         std::string out;
                         for (const char* room : {"101", "102", "201", "202"})
                             out += Expect(h, room, "type", "5") + Expect(h, room, "tenantid", "annex");
                         for (const char* group : {"901", "902"}) out += Expect(h, group, "type", "6");
                         for (const char* list : {"800", "801", "802"}) out += Expect(h, list, "type", "3");
                         std::map<std::string, std::set<std::string>> lists = {
                             {"800", {"101", "102", "201", "202"}}, {"801", {"101", "102"}}, {"802", {"201", "202"}}};
                         std::map<std::string, std::set<std::string>> groups = {{"901", {}}, {"902", {}}};
                         static const std::regex adding("Adding (\\d+) to (90[12])");
                         for (const std::smatch& m : Lines(host, adding)) groups[m[2]].insert(m[1]);
                         for (const auto* want : {&lists, &groups})
                             for (const auto& g : *want)
                                 if (Members(h, g.first) != g.second) out += "group " + g.first + " lacks members\n";
                         return out;
                     },
                     HotelInvariants::Allowed()};
    Sweep(create, 60);
}

TEST_F(RoomseedSweep, OccupancyRandomizer) {
    ROOMSEED::OccupancyChoices all;
    all.guestId = true;
    all.arrivalDate = true;
    all.textMessage = true;
    const std::vector<Operation> operations = {
        {"occupancy dialog", nullptr,
         [all](ScriptedHost& h) { return ROOMSEED::RandomizeOccupancy(h, ROOMSEED::OccupancyPass::Dialog, all); },
         GuestsAsAnnounced, AnyRoomChangesHands()},
        {"occupancy automation", nullptr,
         [](ScriptedHost& h) {
             ROOMSEED::OccupancyChoices boxes;
             boxes.maidStatus = false;  // the automation sets a maid status when its box is clear
             return ROOMSEED::RandomizeOccupancy(h, ROOMSEED::OccupancyPass::Automation, boxes);
         },
         GuestsAsAnnounced, AnyRoomChangesHands()},
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        Sweep(operations[i], 70 + static_cast<unsigned>(i));
        if (HasFatalFailure()) return;
    }
}

}  // namespace
