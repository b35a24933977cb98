// lodgefeed's bulk runs with the database failing one command: for sampled N, the N-th command of
// the run fails (a server error; or the connection is closed from the N-th command on). Each run
// starts from the same database and seed. The run must not end on a signal, must say failure or
// have stored what it printed, must keep the hotel's groups, rooms and DIDs, and a second run
// with the fault off must complete.
#include <gtest/gtest.h>

#include <Poco/MongoDB/Array.h>
#include <Poco/MongoDB/Document.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "dbaccess/mongodbaccess.h"
#include "libhostel/msgserver.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/hotel_testbed.h"
#include "testsupport/program_run.h"
#include "testsupport/tempdir.h"
#include "lodgefeed_test_util.h"

namespace {

using TESTSUPPORT::FaultInjector;
using TESTSUPPORT::FaultKind;
using TESTSUPPORT::HotelInvariants;
using TESTSUPPORT::HotelTestbed;
using TESTSUPPORT::ProgramRun;
using namespace std::chrono_literals;
using LODGEFEEDTEST::CopyRoomTemplate;
using LODGEFEEDTEST::Lines;
using LODGEFEEDTEST::WriteNameDatabase;

// Faulted runs per fault kind: the runs make some hundreds of database commands, so N is sampled
// evenly from 1 to their count (the first and the last always in).
constexpr int64_t kSamples = 10;

// The first group of each line that matches.
std::vector<std::string> Captures(const std::string& output, const std::regex& pattern) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(output)) {
        std::smatch m;
        if (std::regex_search(line, m, pattern)) found.push_back(m[1]);
    }
    return found;
}

bool SaysFailure(const std::string& output) {
    static const std::regex failure("failed: |Could not |cannot be reached|Stopped by an error");
    return std::regex_search(output, failure);
}

// The whole database as it stands, put back in place of whatever stands later.
class Snapshot {
public:
    explicit Snapshot(DBACCESS::MongoConnection& db) {
        for (const std::string& collection : Collections(db))
            db.Find("corvel", collection, Poco::MongoDB::Document(), DBACCESS::FindOptions(),
                    [&](const Poco::MongoDB::Document::Ptr& doc) { docs_[collection].push_back(doc); });
    }

    void restore(DBACCESS::MongoConnection& db) const {
        for (const std::string& collection : Collections(db)) {
            Poco::MongoDB::Document drop;
            drop.add("drop", collection);
            db.Command("corvel", drop);
        }
        for (const auto& [collection, docs] : docs_)
            for (const auto& doc : docs) ASSERT_TRUE(db.Insert("corvel", collection, *doc).error.empty());
    }

private:
    static std::vector<std::string> Collections(DBACCESS::MongoConnection& db) {
        Poco::MongoDB::Document command;
        command.add("listCollections", 1);
        const Poco::MongoDB::Document::Ptr reply = db.Command("corvel", command);
        const auto batch = reply->get<Poco::MongoDB::Document::Ptr>("cursor")->get<Poco::MongoDB::Array::Ptr>(
            "firstBatch");
        std::vector<std::string> names;
        for (std::size_t i = 0; i < batch->size(); ++i)
            names.push_back(batch->get<Poco::MongoDB::Document::Ptr>(static_cast<int>(i))->get<std::string>("name"));
        return names;
    }

    std::map<std::string, std::vector<Poco::MongoDB::Document::Ptr>> docs_;
};

// What one run's output and the database after it must agree on.
struct RunKind {
    const char* name;
    std::vector<std::string> args;
    bool checksIn;   // may check in the rooms vacant at the start (and bind them DIDs)
    bool checksOut;  // may check out the rooms occupied at the start (and take them out of groups)
    // Lines the fault-free run prints, so the sweep covers what they stand for.
    std::vector<std::string> covers;
    // Checks the database after a run that ended with the exit code and printed the output;
    // postsBefore: the inventory postings stored before it.
    void (*check)(HotelTestbed& bed, const std::string& output, int code, std::size_t postsBefore);
};

std::set<std::string> Rooms(HotelTestbed& bed, const std::string& filter) {
    std::set<std::string> rooms;
    for (const auto& doc : bed.stored("mailbox", filter)) rooms.insert(HotelTestbed::fieldText(doc, "_id"));
    return rooms;
}

void CheckedIn(HotelTestbed& bed, const std::string& output, int code, std::size_t) {
    if (code == 0) EXPECT_TRUE(Rooms(bed, R"({"type": 5, "room.occupied": false})").empty()) << output;
}

void CheckedOut(HotelTestbed& bed, const std::string& output, int code, std::size_t) {
    if (code == 0) EXPECT_TRUE(Rooms(bed, R"({"type": 5, "room.occupied": true})").empty()) << output;
}

// Every check-in, wake-up call and posting printed is stored, whatever the exit code.
void Randomized(HotelTestbed& bed, const std::string& output, int, std::size_t postsBefore) {
    const std::set<std::string> occupied = Rooms(bed, R"({"type": 5, "room.occupied": true})");
    for (const std::string& room : Captures(output, std::regex("^Check in (\\d+) as ")))
        EXPECT_TRUE(occupied.count(room)) << room << "\n" << output;
    const std::set<std::string> failedOut(
        [&] {
            const auto v = Captures(output, std::regex("^Check-out of room (\\d+) failed"));
            return std::set<std::string>(v.begin(), v.end());
        }());
    for (const std::string& room : Captures(output, std::regex("^Check out (\\d+)$")))
        if (!failedOut.count(room)) EXPECT_FALSE(occupied.count(room)) << room << "\n" << output;
    for (const std::string& room : Captures(output, std::regex("^Created wakeup call for (\\d+) at ")))
        EXPECT_FALSE(bed.stored("wakeupcall", "{\"mailbox\": \"" + room + "\"}").empty()) << room << "\n" << output;
    EXPECT_EQ(bed.stored("isi-post").size() - postsBefore,
              Captures(output, std::regex("^Posting \\d items for room (\\d+)")).size())
        << output;
}

class LodgefeedSweep : public ::testing::Test {
protected:
    void SetUp() override {
        CopyRoomTemplate(bed.dataPath());
        WriteNameDatabase(names.path());
        // The hotel is made with one seed; each sweep picks the seed of its own runs.
        bed.registry().setStandIn("LodgefeedSeed", "9");
        LODGEFEEDTEST::StockMinibar(bed);
        // Every wake-up call gets an event name.
        bed.msgServer().answer(MSGSERVER::kCreateTemplateEvent, LODGEFEEDTEST::EventNamed());

        // A hotel of 14 rooms, some occupied, some in groups.
        std::string output;
        ASSERT_EQ(run({"-create", "-floors", "1", "-min", "1", "-max", "6", "-prefix", "9"}, output), 0) << output;
        ASSERT_EQ(run({"~dbpath", names.path(), "-randomize"}, output), 0) << output;
        ASSERT_FALSE(Rooms(bed, R"({"type": 5, "room.occupied": false})").empty());
        ASSERT_FALSE(bed.stored("group").empty()) << output;
    }

    int run(const std::vector<std::string>& args, std::string& output) {
        return ProgramRun::Run(LODGEFEED_EXE, args, output, 120s);
    }

    // The sweep of one run kind over both fault kinds.
    void sweep(const RunKind& kind) {
        std::vector<std::string> args = {"~dbpath", names.path()};
        args.insert(args.end(), kind.args.begin(), kind.args.end());
        DBACCESS::MongoConnection db(bed.mongo().address());
        const Snapshot start(db);
        const std::set<std::string> vacant = Rooms(bed, R"({"type": 5, "room.occupied": false})");
        const std::set<std::string> occupied = Rooms(bed, R"({"type": 5, "room.occupied": true})");
        FaultInjector faults(bed.mongo().address());

        std::string output;
        // The first seed whose fault-free run prints every covered line: which rooms a seed picks
        // shifts when the libraries draw from the same generator a different number of times.
        std::string seed;
        for (int candidate = 1; candidate <= 40 && seed.empty(); ++candidate) {
            start.restore(db);
            bed.registry().setStandIn("LodgefeedSeed", std::to_string(candidate));
            ASSERT_EQ(run(args, output), 0) << output;
            if (std::all_of(kind.covers.begin(), kind.covers.end(),
                            [&](const std::string& line) { return output.find(line) != std::string::npos; }))
                seed = std::to_string(candidate);
        }
        ASSERT_FALSE(seed.empty()) << "no seed from 1 to 40 covers every line; the last run:\n" << output;
        start.restore(db);
        const HotelInvariants clean = HotelInvariants::Read(bed.mongo().address());
        faults.startCounting();
        ASSERT_EQ(run(args, output), 0) << output;
        const int64_t total = faults.stopCounting();
        if (kind.checksIn) {
            // The rooms it checks in belong to a tenant with a PBX profile, so the tasks are looked for.
            const HotelInvariants done = HotelInvariants::Read(bed.mongo().address());
            ASSERT_TRUE(std::any_of(vacant.begin(), vacant.end(), [&](const std::string& room) {
                const auto it = done.rooms.find(room);
                return it != done.rooms.end() && done.pbxTenants.count(it->second.tenant) && done.tasks.count(room);
            })) << output;
            EXPECT_EQ(clean.unfinished(done), "") << output;
        }
        // Only a room the run checks in may take a DID, only one it checks out may leave a group.
        HotelInvariants::Allowed allowed;
        if (kind.checksIn)
            for (const std::string& room : vacant) allowed.bindDid(room);
        if (kind.checksOut)
            for (const std::string& room : occupied) allowed.removeMember("", room);
        kind.check(bed, output, 0, 0);
        ASSERT_GT(total, 0);
        for (const std::string& line : kind.covers) ASSERT_NE(output.find(line), std::string::npos) << output;

        for (FaultKind fault : {FaultKind::ServerError, FaultKind::CloseConnection}) {
            for (int64_t n : TESTSUPPORT::SampleEvenly(total, kSamples)) {
                SCOPED_TRACE(std::string(kind.name) + " " + TESTSUPPORT::FaultKindName(fault) + " at command " +
                             std::to_string(n) + " of " + std::to_string(total));
                start.restore(db);
                const HotelInvariants before = HotelInvariants::Read(bed.mongo().address());
                faults.arm(fault, n);
                const int code = run(args, output);
                faults.off();

                ASSERT_TRUE(code == 0 || code == 1) << output;  // not a signal, nor a time-out
                if (code != 0) EXPECT_TRUE(SaysFailure(output)) << output;
                kind.check(bed, output, code, 0);
                const HotelInvariants after = HotelInvariants::Read(bed.mongo().address());
                EXPECT_EQ(before.violations(after, allowed), "") << output;
                // Exit 0 says every room is done: a room checked in has its tasks and its report.
                if (code == 0) EXPECT_EQ(before.unfinished(after), "") << output;

                // With the fault gone, the same run completes.
                const std::size_t posts = bed.stored("isi-post").size();
                const int again = run(args, output);
                EXPECT_EQ(again, 0) << output;
                kind.check(bed, output, again, posts);
            }
        }
    }

    HotelTestbed bed;
    TESTSUPPORT::TempDir names{"names"};
};

TEST_F(LodgefeedSweep, CheckInEveryRoom) { sweep({"-checkin", {"-checkin"}, true, false, {"Checking in all rooms."}, CheckedIn}); }

TEST_F(LodgefeedSweep, CheckOutEveryRoom) { sweep({"-checkout", {"-checkout"}, false, true, {"Checking out all rooms."}, CheckedOut}); }

TEST_F(LodgefeedSweep, RandomizeWithWakeupCallsAndInventory) {
    sweep({"-randomize -wakeupcalls -inventory", {"-randomize", "-wakeupcalls", "-inventory"}, true, true,
           {"Check in ", "Check out ", "Created wakeup call for ", "Posting "}, Randomized});
}

// One room's check-in, and one room's check-out, with a server error at each of their commands in
// turn: exit 0 only when the room is stored whole (checked in: occupied, with its PBX link tasks
// and its check-in report; checked out: vacant, with its check-out report); otherwise the room is
// named as failed and the run exits 1.
TEST_F(LodgefeedSweep, OneRoomAtEveryCommand) {
    DBACCESS::MongoConnection db(bed.mongo().address());
    const Snapshot start(db);
    const auto checkOuts = [&](const std::string& room) {
        return bed.stored("reportmbactivity", R"({"mailbox": ")" + room + R"(", "activity": 22, "result": 0})").size();
    };
    struct Kind {
        const char* option;
        bool checkIn;
        std::string room;
    };
    const std::vector<Kind> kinds = {
        {"-checkin", true, *Rooms(bed, R"({"type": 5, "room.occupied": false})").begin()},
        {"-checkout", false, *Rooms(bed, R"({"type": 5, "room.occupied": true})").begin()},
    };
    FaultInjector faults(bed.mongo().address());
    for (const Kind& kind : kinds) {
        const std::string& room = kind.room;
        const std::vector<std::string> args = {"~dbpath", names.path(), kind.option, room};
        // Stored whole: the state asked for, and what goes with it.
        const auto whole = [&](const HotelInvariants& before, const HotelInvariants& after, std::size_t reports) {
            if (kind.checkIn) return after.stays.at(room).occupied && before.unfinished(after).empty();
            return !after.stays.at(room).occupied && checkOuts(room) == reports + 1;
        };
        std::string output;
        start.restore(db);
        const HotelInvariants before = HotelInvariants::Read(bed.mongo().address());
        const std::size_t reports = checkOuts(room);
        faults.startCounting();
        ASSERT_EQ(run(args, output), 0) << output;
        const int64_t total = faults.stopCounting();
        {
            const HotelInvariants clean = HotelInvariants::Read(bed.mongo().address());
            ASSERT_TRUE(clean.pbxTenants.count(clean.rooms.at(room).tenant)) << "the room's tenant has no PBX profile";
            ASSERT_TRUE(whole(before, clean, reports)) << before.unfinished(clean) << output;
        }
        HotelInvariants::Allowed allowed;
        if (kind.checkIn) allowed.bindDid(room);
        else allowed.removeMember("", room);
        for (int64_t n = 1; n <= total; ++n) {
            SCOPED_TRACE(std::string(kind.option) + " " + room + ": server error at command " + std::to_string(n) +
                         " of " + std::to_string(total));
            start.restore(db);
            faults.arm(FaultKind::ServerError, n);
            const int code = run(args, output);
            faults.off();
            ASSERT_TRUE(code == 0 || code == 1) << output;
            const HotelInvariants after = HotelInvariants::Read(bed.mongo().address());
            EXPECT_EQ(before.violations(after, allowed), "") << output;
            if (code == 0) {
                EXPECT_TRUE(whole(before, after, reports)) << before.unfinished(after) << output;
            } else {
                EXPECT_TRUE(SaysFailure(output)) << output;
                EXPECT_NE(output.find(room), std::string::npos) << output;
            }
        }
    }
}

// The database gone from the N-th command of a one-room check-in on (its connections cut, new
// ones refused at their handshake): when the room is left occupied, the run names it as possibly
// incomplete instead of calling every room complete.
TEST_F(LodgefeedSweep, DatabaseGoneWhileARoomIsUnderWay) {
    const std::string gone = R"({"failCommands": ["find", "getMore", "insert", "update", "delete", "count",
        "distinct", "killCursors", "listCollections", "drop", "hello", "isMaster", "ismaster", "ping"],
        "closeConnection": true})";
    DBACCESS::MongoConnection admin(bed.mongo().address());
    const auto configure = [&](const std::string& mode) {
        const auto reply = admin.Command(
            "admin", *HotelTestbed::document(R"({"configureFailPoint": "failCommand", "mode": )" + mode +
                                             (mode == R"("off")" ? std::string() : ", \"data\": " + gone) + "}"));
        const std::string count = HotelTestbed::fieldText(reply, "count");
        return count == "<missing>" ? int64_t{0} : std::stoll(count);
    };
    DBACCESS::MongoConnection db(bed.mongo().address());
    const Snapshot start(db);
    const std::string room = *Rooms(bed, R"({"type": 5, "room.occupied": false})").begin();
    const std::vector<std::string> args = {"-checkin", room};

    std::string output;
    configure(R"({"skip": 1000000000})");
    ASSERT_EQ(run(args, output), 0) << output;
    const int64_t total = configure(R"("off")");
    for (int64_t n : TESTSUPPORT::SampleEvenly(total, kSamples)) {
        SCOPED_TRACE("gone at command " + std::to_string(n) + " of " + std::to_string(total));
        start.restore(db);
        configure(R"({"skip": )" + std::to_string(n - 1) + "}");
        const int code = run(args, output);
        configure(R"("off")");
        ASSERT_EQ(code, 1) << output;
        EXPECT_EQ(std::regex_search(output, std::regex("cannot be reached")), true) << output;
        if (Rooms(bed, R"({"type": 5, "room.occupied": true})").count(room))
            EXPECT_NE(output.find("room " + room + " was under way and may be incomplete"), std::string::npos)
                << output;
        // What lodgefeed cannot know it does not promise: earlier rooms of a database that lost
        // its last writes may be incomplete too.
        EXPECT_EQ(output.find("is complete"), std::string::npos) << output;
        if (output.find("was under way") != std::string::npos)
            EXPECT_NE(output.find("if the database lost its last writes, rooms done just before it may be "
                                  "incomplete too (the README says how to check them)"),
                      std::string::npos)
                << output;
    }
}

}  // namespace
