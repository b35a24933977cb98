// Two runs on one hotel: a room whose step lock another run holds is passed over by every
// operation that changes rooms (and not counted as failed), while the other rooms are done. A
// room lock that cannot be made fails the room with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bulk_ops.h"
#include "libhostel/roomlock.h"
#include "occupancy.h"
#include "platform/files.h"
#include "room_creation.h"
#include "roomseed_ops_support.h"

namespace {

using ROOMSEED::RunEnd;
using ROOMSEEDTEST::Hotel;
using ROOMSEEDTEST::ScriptedHost;
using TESTSUPPORT::HotelTestbed;

// A room's step lock held by another thread (as another run would hold it) until destroyed.
class HeldByAnotherRun {
public:
    // The lock is taken on a thread of its own so that the run under test, on the test thread,
    // meets it as another run's lock. The lock lives until the lambda returns.
    explicit HeldByAnotherRun(const std::string& room) {
        thread_ = std::thread([this, room] {
            const PELMORA::HOSTEL::RoomStepLock lock(room);
            std::unique_lock<std::mutex> guard(mutex_);
            // held_ and ready_ are written under the mutex before the notify, so the waiting
            // constructor sees both together.
            held_ = lock.held();
            ready_ = true;
            changed_.notify_all();
            // The thread waits until release_ is set. After 120 seconds it returns anyway, which
            // releases the lock even if the destructor never signals.
            changed_.wait_for(guard, std::chrono::seconds(120), [this] { return release_; });
        });
        std::unique_lock<std::mutex> guard(mutex_);
        // If ready_ is not seen within 10 seconds the constructor returns with held_ still false,
        // and held() then reports the lock as not taken.
        changed_.wait_for(guard, std::chrono::seconds(10), [this] { return ready_; });
    }
    // Sets release_ under the mutex, wakes the thread and joins it. The lock is therefore gone
    // before the destructor returns.
    ~HeldByAnotherRun() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            release_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool held() {
        std::lock_guard<std::mutex> guard(mutex_);
        return held_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // ready_ becomes true once the thread has tried the lock, and release_ only when the
    // destructor asks for release.
    bool ready_ = false;
    bool held_ = false;
    bool release_ = false;
    std::thread thread_;
};

// An ASSERT here only returns from this helper, so callers must check HasFatalFailure()
// themselves.
void CopyGuestTemplate(HotelTestbed& bed) {
    ASSERT_TRUE(PLATFORM::CreateDirectories(bed.dataFile("TEMPLATES")));
    ASSERT_TRUE(PLATFORM::CopyFile(std::string(CORVEL_SOURCE_DIR) + "/data/TEMPLATES/guest.mbx.json",
                                   bed.dataFile("TEMPLATES/guest.mbx.json")));
}

// The stored documents as text, to see that nothing of them changed.
std::string StoredText(HotelTestbed& bed, const std::string& collection, const std::string& filter) {
    // Concatenates each matching document's text, so that two snapshots compare equal only if
    // nothing in them changed.
    std::string text;
    for (const auto& doc : bed.stored(collection, filter)) text += doc->toString() + "\n";
    return text;
}

TEST(RoomseedRoomLock, ARoomAnotherRunHoldsIsPassedOverAndTheOthersAreDone) {
    struct Case {
        const char* name;
        std::string locked;
        std::function<void(Hotel&)> setUp;
        std::function<RunEnd(ScriptedHost&)> run;
        // What the locked room's stored state is read from (its mailbox, unless said otherwise).
        std::string collection;
        std::string filter;
        // The other rooms were done.
        std::function<void(Hotel&)> othersDone;
    };
    const auto mailboxOf = [](const std::string& room) { return R"({"_id": ")" + room + R"("})"; };
    // Each case names a room held by the other run. The case prepares what its operation needs,
    // for example every room occupied before check-out, or wake-ups for 1201 and 2201. It then
    // checks that the unlocked rooms were handled.
    const std::vector<Case> cases = {
        {"check in all", "1201", {}, ROOMSEED::CheckInAll, "mailbox", mailboxOf("1201"),
         [](Hotel& h) {
             for (const char* room : {"1203", "2201"}) EXPECT_EQ(h.Field(room, "room.occupied"), "true") << room;
         }},
        {"check out all", "1202",
         [](Hotel& h) {
             for (const std::string& room : Hotel::kRooms) h.SetOccupied(room, true);
         },
         ROOMSEED::CheckOutAll, "mailbox", mailboxOf("1202"),
         [](Hotel& h) {
             for (const char* room : {"1201", "1203", "2201"})
                 EXPECT_EQ(h.Field(room, "room.occupied"), "false") << room;
         }},
        {"maid status", "1202", {}, [](ScriptedHost& h) { return ROOMSEED::RandomizeMaidStatus(h, true); },
         "mailbox", mailboxOf("1202"), {}},
        {"occupancy", "1201", {},
         [](ScriptedHost& h) {
             ROOMSEED::OccupancyChoices choices;
             choices.maidStatus = true;
             return ROOMSEED::RandomizeOccupancy(h, ROOMSEED::OccupancyPass::Automation, choices);
         },
         "mailbox", mailboxOf("1201"), {}},
        {"cancel wake-ups", "1201",
         [](Hotel& h) {
             for (const char* room : {"1201", "2201"})
                 h.bed.insert("wakeupcall", std::string(R"({"wakeupid": "w)") + room + R"(", "mailbox": ")" + room +
                                                R"(", "eventtime": "209901010700", "status": 0, "actor": "Desk",)"
                                                R"( "source": 10, "tenantid": "hotel"})");
         },
         ROOMSEED::CancelAllWakeups, "wakeupcall", R"({"mailbox": "1201"})",
         [](Hotel& h) { EXPECT_TRUE(h.bed.stored("wakeupcall", R"({"mailbox": "2201", "status": 0})").empty()); }},
        {"create rooms", "102", {},
         [](ScriptedHost& h) {
             ROOMSEED::CreateRoomsInput in;
             in.tenantName = "Harbour Annex";
             in.floors = 2;
             in.roomsPerFloor = 3;
             return ROOMSEED::CreateRooms(h, in);
         },
         "mailbox", mailboxOf("102"),
         [](Hotel& h) {
             for (const char* room : {"101", "103", "201", "202", "203"}) EXPECT_EQ(h.Field(room, "type"), "5") << room;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed is reset for each case, so random operations draw the same way every time.
        std::srand(5);
        Hotel hotel;
        HotelTestbed& bed = hotel.bed;
        CopyGuestTemplate(bed);
        // Stops the whole test if the template copy failed inside the helper.
        if (HasFatalFailure()) return;
        if (c.setUp) c.setUp(hotel);
        // Snapshot of the locked room's state, compared after the run to show that the operation
        // left it as it was.
        const std::string before = StoredText(bed, c.collection, c.filter);
        ScriptedHost host;
        host.answers = {true};
        {
            HeldByAnotherRun other(c.locked);
            ASSERT_TRUE(other.held());
            EXPECT_EQ(c.run(host), RunEnd::Finished);
        }
        const std::string after = StoredText(bed, c.collection, c.filter);
        EXPECT_EQ(after, before);
        // The locked room is announced as skipped exactly once. The empty report list shows it was
        // not counted as failed.
        EXPECT_EQ(host.StatusesStartingWith("Skipping " + c.locked + ", another run is working on it").size(), 1u);
        EXPECT_TRUE(host.reports.empty()) << host.reports[0];
        if (c.othersDone) c.othersDone(hotel);
    }
}

// With a kernel object folder that is writable by others no room lock can be made: each room is
// counted as failed with the reason, and nothing is changed.
TEST(RoomseedRoomLock, ALockThatCannotBeMadeFailsTheRoomWithTheReason) {
    struct Case {
        const char* name;
        std::function<RunEnd(ScriptedHost&)> run;
        std::string first;   // the first room failed
        std::size_t failed;
    };
    const std::vector<Case> cases = {
        {"check in all", ROOMSEED::CheckInAll, "1201", 4},
        {"maid status", [](ScriptedHost& h) { return ROOMSEED::RandomizeMaidStatus(h, true); }, "1201", 4},
        {"create rooms",
         [](ScriptedHost& h) {
             ROOMSEED::CreateRoomsInput in;
             in.tenantName = "Harbour Annex";
             in.floors = 2;
             in.roomsPerFloor = 3;
             return ROOMSEED::CreateRooms(h, in);
         },
         "101", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::srand(5);
        Hotel hotel;
        HotelTestbed& bed = hotel.bed;
        CopyGuestTemplate(bed);
        if (HasFatalFailure()) return;
        // The folder is created with every permission bit and registered under KernelObjectDir, so
        // no room step lock can be made.
        const std::string folder = bed.dataFile("open-kobj");
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        std::filesystem::permissions(folder, std::filesystem::perms::all);
        bed.registry().setStandIn("KernelObjectDir", folder);
        const std::string before = StoredText(bed, "mailbox", R"({"type": 5})");
        ScriptedHost host;
        host.answers = {true};
        EXPECT_EQ(c.run(host), RunEnd::Finished);
        EXPECT_EQ(StoredText(bed, "mailbox", R"({"type": 5})"), before);
        // Failed counts are 4 for the bed's existing rooms and 6 for the 2 × 3 rooms that
        // CreateRooms tries.
        const std::string reason = "Room " + c.first + " cannot be locked against other runs: the kernel object " +
                                   "folder " + folder + " is writable by others";
        EXPECT_EQ(host.StatusesStartingWith(reason).size(), 1u);
        ASSERT_EQ(host.reports.size(), 1u);
        const std::string counted = ": " + std::to_string(c.failed) + " rooms failed; first error: " + reason;
        // find returns npos when there is no ": ". std::min then turns the start into the string's
        // size, so substr yields "" and the comparison fails instead of throwing.
        EXPECT_EQ(host.reports[0].substr(std::min(host.reports[0].size(), host.reports[0].find(": "))), counted);
        // A room that cannot be locked is failed, never reported as skipped.
        EXPECT_TRUE(host.StatusesStartingWith("Skipping").empty());
    }
}

}  // namespace
