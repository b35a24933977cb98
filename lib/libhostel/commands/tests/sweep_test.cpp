// Fault sweeps of the commands on the hotel test bed, in the manner of I/O-error loops: each
// operation runs once fault-free to count its database commands, then again from the same start
// (the database restored) for every sampled N with the N-th command failing (a server error), and
// with the connection closed from the N-th command on. After each faulted run no exception escaped,
// a success has its change stored, and the hotel lost nothing the operation does not remove; after
// a failure, the same request sent again with the fault off completes.
//
// A server error costs little: every N is run up to kErrorSamples commands, beyond that N is
// sampled evenly. A closed connection costs the driver's reconnection pauses on every later
// command: N is sampled evenly (kClosedSamples values). Samples always take in the first and the
// last command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/tagmessage.h"
#include "foundation/tagtextmessage.h"
#include "libhostel/checkin.h"
#include "dbaccess/reportmbactivity.h"
#include "libhostel/checkout.h"
#include "libhostel/move.h"
#include "libhostel/msgserver.h"
#include "libhostel/update.h"
#include "libhostel/wakeup.h"
#include "desk_request.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/hotel_testbed.h"

namespace {

using namespace PELMORA::HOSTEL;
using TESTSUPPORT::FaultInjector;
using TESTSUPPORT::FaultKind;
using TESTSUPPORT::HotelInvariants;
using TESTSUPPORT::HotelTestbed;

constexpr int32_t kModule = 1077;
constexpr int64_t kErrorSamples = 300;
constexpr int64_t kClosedSamples = 8;

// One operation of a family: how its start differs from the hotel's, the run, and what it stores.
struct Operation {
    const char* name;
    std::function<void(HotelTestbed&)> setup;
    std::function<CommandResponse(HotelTestbed&)> run;
    // Everything the operation stores is in the database: "" when so, else what is missing.
    std::function<std::string(HotelTestbed&)> stored;
    HotelInvariants::Allowed allowed;
    // Set when a connection cut half-way leaves what a second run cannot complete: why.
    const char* cutLeaves = nullptr;
    // What the same request sent again after a failure stores, when it is less than stored:
    // a check-in that stopped after the room was saved occupied comes back as a duplicate
    // check-in, which renews the room, its PBX link tasks and its report, but no groups or DIDs.
    std::function<std::string(HotelTestbed&)> storedAgain;
};

std::string Field(HotelTestbed& bed, const std::string& collection, const std::string& filter,
                  const std::string& path) {
    const auto docs = bed.stored(collection, filter);
    return docs.empty() ? "<none>" : HotelTestbed::fieldText(docs.front(), path);
}

void SetRoom(HotelTestbed& bed, const std::string& room, const std::string& set) {
    DBACCESS::MongoConnection raw(bed.mongo().address());
    raw.Update("corvel", "mailbox", *HotelTestbed::document(R"({"_id": ")" + room + R"("})"),
               *HotelTestbed::document(R"({"$set": )" + set + "}"), false, false);
}

// What a predicate found missing: "" when every check holds.
class Missing {
public:
    Missing& check(bool holds, const std::string& what) {
        if (!holds) text_ += (text_.empty() ? "" : "; ") + what;
        return *this;
    }
    // What another check found missing (nothing when it is empty).
    Missing& add(const std::string& missing) { return check(missing.empty(), missing); }
    operator std::string() const { return text_; }

private:
    std::string text_;
};

bool Has(HotelTestbed& bed, const std::string& collection, const std::string& filter) {
    return !bed.stored(collection, filter).empty();
}

bool Occupied(HotelTestbed& bed, const std::string& room) {
    return Field(bed, "mailbox", R"({"_id": ")" + room + R"("})", "room.occupied") == "true";
}

// The room has PBX link tasks (the hotel's tenants have a PBX profile).
bool Tasks(HotelTestbed& bed, const std::string& room) {
    return Has(bed, "taskspbxlink", R"({"mailbox": ")" + room + R"("})");
}

// The room has a mailbox activity report of the activity (with result 0 unless any is given).
bool Report(HotelTestbed& bed, const std::string& room, int32_t activity, bool anyResult = false) {
    return Has(bed, "reportmbactivity",
               R"({"mailbox": ")" + room + R"(", "activity": )" + std::to_string(activity) +
                   (anyResult ? std::string("}") : std::string(R"(, "result": 0})")));
}

bool HoldsDid(HotelTestbed& bed, const std::string& room) {
    return Has(bed, "guestdid", R"({"mailbox": ")" + room + R"("})");
}

bool InGroup(HotelTestbed& bed, const std::string& group, const std::string& room) {
    const HotelInvariants now = HotelInvariants::Read(bed.mongo().address());
    const auto it = now.groups.find(group);
    return it != now.groups.end() && it->second.count(room) != 0;
}

bool GuestIn(HotelTestbed& bed, const std::string& guest, const std::string& room) {
    return Field(bed, "guest", R"({"_id": ")" + guest + R"("})", "mailbox") == room;
}

// A check-in's part that a second request completes: the room occupied, its PBX link tasks and
// its check-in report.
Missing CheckedIn(HotelTestbed& bed, const std::string& room) {
    Missing m;
    m.check(Occupied(bed, room), "room " + room + " occupied")
        .check(Tasks(bed, room), "PBX link tasks of " + room)
        .check(Report(bed, room, DBACCESS::MBACTIVITY_CHECKIN), "check-in report of " + room);
    return m;
}

// Groups and a bound DID that no operation here may lose.
void Hotel(HotelTestbed& bed) {
    bed.insert("group", R"({"_id": "7001", "type": 6, "members": [{"definition": "1201", "type": 0},)"
                        R"( {"definition": "1202", "type": 0}, {"definition": "2201", "type": 0}]})");
    bed.insert("group", R"({"_id": "7002", "type": 6, "members": [{"definition": "1202", "type": 0},)"
                        R"( {"definition": "1203", "type": 0}]})");
    SetRoom(bed, "1202", R"({"room.groupid": ["7001", "7002"]})");
    bed.removeAll("guestdid", R"({"_id": "5550101"})");
    bed.insert("guestdid", R"({"_id": "5550101", "action": 0, "active": true, "updated": "", "mailbox": "1202"})");
}

// Rooms of a server that keeps guests one by one.
void GuestLevel(HotelTestbed& bed, const std::string& server) {
    bed.removeAll("hostel", R"({"_id": ")" + server + R"("})");
    bed.insert("hostel", R"({"_id": ")" + server + R"(", "pmslink": {"pms": 146}})");
}

void Guest(HotelTestbed& bed, const std::string& id, const std::string& room, bool sponsor) {
    bed.insert("guest", R"({"_id": ")" + id + R"(", "mailbox": ")" + room +
                            R"(", "group": "", "language": 101, "vip": false, "arrivaldate": "20300301",)"
                            R"( "departuredate": "20300309", "name": {"first_display": "G)" + id +
                            R"(", "last_display": "Guest", "title": ""}})");
    SetRoom(bed, room, R"({"room.occupied": true})");
    if (sponsor) SetRoom(bed, room, R"({"sponsor": ")" + id + R"("})");
}

template <typename C>
CommandResponse RunCommand(PLUTIL::TagMessage request, int32_t server = 0) {
    C command;
    return command.run(request, kModule, server);
}

PLUTIL::TagMessage PmsCheckIn(const std::string& room, const std::string& guest) {
    PLUTIL::TagMessage request(MSG_CHECK_IN);
    request.SetString(TAG_ROOM, room);
    request.SetString(TAG_GUEST_ID, guest);
    request.SetString(TAG_FIRST_NAME, "Xia");
    request.SetString(TAG_LAST_NAME, "Dunn");
    request.SetString(TAG_USER, "Desk");
    request.SetInt(TAG_SOURCE, SOURCE_PMS);
    request.SetString(TAG_GROUP, "7003");
    request.SetUInt(TAG_REPLY_FAILURE, 2005);
    request.SetUInt(TAG_REPLY_SUCCESS, 2006);
    return request;
}

PLUTIL::TagMessage Room(int32_t type, const std::string& room, int32_t source) {
    return COMMANDTEST::DeskRequest(type, room, source);
}

PLUTIL::TagMessage Wakeup(int32_t type, const std::string& room) {
    PLUTIL::TagMessage request = Room(type, room, SOURCE_TESTAPP);
    request.SetString(TAG_DATE, "20991231");
    request.SetString(TAG_TIME, "0800");
    return request;
}

// The runs of one family on one test bed; each run starts from the operation's own start,
// restored in the database.
class Sweeper {
public:
    Sweeper() : address_(bed_.mongo().address()), hotel_(TESTSUPPORT::DatabaseSnapshot::Take(address_)) {
    }

    void sweep(const std::vector<Operation>& family) {
        // SWEEP_ONLY=<operation>:<kind>:<n> (kind 0 server error, 1 closed connection) runs that
        // one faulted run and prints its trace, to look into a failure.
        const char* onlyText = std::getenv("SWEEP_ONLY");
        const std::optional<std::string> only =
            onlyText ? std::optional<std::string>(onlyText) : std::nullopt;
        for (const Operation& op : family) {
            SCOPED_TRACE(op.name);
            hotel_.restore(address_);
            op.setup(bed_);
            const auto start = TESTSUPPORT::DatabaseSnapshot::Take(address_);
            const HotelInvariants before = HotelInvariants::Read(address_);
            auto violations = [&] { return before.violations(HotelInvariants::Read(address_), op.allowed); };

            int64_t total = 0;
            CommandResponse response;
            ASSERT_TRUE(run(op, response, FaultKind::ServerError, 0, &total));
            ASSERT_TRUE(response.success) << response.resultText;
            ASSERT_EQ(op.stored(bed_), "");
            ASSERT_EQ(violations(), "");
            ASSERT_EQ(before.unfinished(HotelInvariants::Read(address_)), "");
            ASSERT_GT(total, 0);

            for (const auto& [kind, samples] : {std::pair<FaultKind, int64_t>{FaultKind::ServerError, kErrorSamples},
                                                {FaultKind::CloseConnection, kClosedSamples}}) {
                for (int64_t n : TESTSUPPORT::SampleEvenly(total, samples)) {
                    SCOPED_TRACE(std::string(TESTSUPPORT::FaultKindName(kind)) + " at command " + std::to_string(n) +
                                 " of " + std::to_string(total));
                    if (only && *only != std::string(op.name) + ":" + std::to_string(static_cast<int>(kind)) + ":" +
                                             std::to_string(n))
                        continue;
                    start.restore(address_);
                    if (!run(op, response, kind, n)) continue;
                    if (only)
                        std::cerr << bed_.traceNow() << "\nresult: " << response.success << " "
                                  << response.resultText << "\n";
                    EXPECT_EQ(violations(), "");
                    if (response.success) {
                        EXPECT_EQ(op.stored(bed_), "") << "success without the change stored";
                        EXPECT_EQ(before.unfinished(HotelInvariants::Read(address_)), "") << "success";
                        continue;
                    }
                    EXPECT_FALSE(response.resultText.empty()) << "a failure says what failed";

                    // The fault off, the same request completes what the failed run left.
                    if (!run(op, response)) continue;
                    if (kind == FaultKind::CloseConnection && op.cutLeaves) continue;
                    EXPECT_TRUE(response.success) << "again: " << response.resultText;
                    EXPECT_EQ((op.storedAgain ? op.storedAgain : op.stored)(bed_), "")
                        << "again: the change is not stored";
                    EXPECT_EQ(violations(), "") << "again";
                    EXPECT_EQ(before.unfinished(HotelInvariants::Read(address_)), "") << "again";
                }
            }
        }
    }

private:
    // False when an exception left the command. With count, the run's database commands are
    // counted; with n > 0, the n-th fails as kind says.
    bool run(const Operation& op, CommandResponse& response, FaultKind kind = FaultKind::ServerError, int64_t n = 0,
             int64_t* count = nullptr) {
        FaultInjector faults(address_);
        if (count) faults.startCounting();
        if (n > 0) faults.arm(kind, n);
        bool held = true;
        try {
            response = op.run(bed_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception left the command: " << e.what();
            held = false;
        } catch (...) {
            ADD_FAILURE() << "exception left the command";
            held = false;
        }
        const int64_t seen = faults.off();
        if (count) *count = seen;
        return held;
    }

    HotelTestbed bed_;
    std::string address_;
    TESTSUPPORT::DatabaseSnapshot hotel_;
};

void Sweep(const std::vector<Operation>& family) { Sweeper().sweep(family); }

TEST(CommandSweep, CheckIn) {
    std::vector<Operation> family;
    {
        Operation op{"full check-in", Hotel, nullptr, nullptr, {}};
        op.run = [](HotelTestbed&) {
            PLUTIL::TagTextMessage request(0);
            request.SetString(TAG_ROOM, "1203");
            request.SetString(TAG_USER, "RoomSeed");
            request.SetString(TAG_FIRST_NAME, "Ann");
            request.SetString(TAG_LAST_NAME, "Smith");
            request.SetInt(TAG_SOURCE, SOURCE_TESTAPP);
            request.SetString(TAG_GROUP, "7001");
            request.SetString(TAG_ARRIVAL, "20300105");
            request.SetString(TAG_DEPARTURE, "20300110");
            return RunCommand<CommandCheckIn>(request);
        };
        op.storedAgain = [](HotelTestbed& bed) -> std::string {
            return CheckedIn(bed, "1203").check(
                Field(bed, "mailbox", R"({"_id": "1203"})", "name.last_display") == "Smith", "name");
        };
        op.stored = [again = op.storedAgain](HotelTestbed& bed) -> std::string {
            Missing m;
            m.add(again(bed))
                .check(InGroup(bed, "7001", "1203"), "member of 7001")
                .check(HoldsDid(bed, "1203"), "a DID");
            return m;
        };
        op.allowed.bindDid("1203");
        family.push_back(op);
    }
    {
        // Kind 8: the annex room is occupied by a guest the PMS never checked out.
        Operation op{"missed check-out", nullptr, nullptr, nullptr, {}};
        op.setup = [](HotelTestbed& bed) {
            Hotel(bed);
            GuestLevel(bed, "2");
            Guest(bed, "9001", "2201", true);
        };
        op.run = [](HotelTestbed&) { return RunCommand<CommandCheckIn>(PmsCheckIn("2201", "4008")); };
        op.storedAgain = [](HotelTestbed& bed) -> std::string {
            return CheckedIn(bed, "2201").check(GuestIn(bed, "4008", "2201"), "guest 4008 in 2201");
        };
        op.stored = [again = op.storedAgain](HotelTestbed& bed) -> std::string {
            Missing m;
            m.add(again(bed))
                .check(InGroup(bed, "7003", "2201"), "member of 7003")
                .check(HoldsDid(bed, "2201"), "a DID")
                .check(Report(bed, "2201", DBACCESS::MBACTIVITY_CHECKOUT), "check-out report");
            return m;
        };
        op.allowed.removeMember("", "2201").bindDid("2201");
        family.push_back(op);
    }
    {
        // Kind 10: the guest is recorded in 1202, the requested room is vacant.
        Operation op{"full move", nullptr, nullptr, nullptr, {}};
        op.setup = [](HotelTestbed& bed) {
            Hotel(bed);
            GuestLevel(bed, "1");
            Guest(bed, "9001", "1202", true);
        };
        op.run = [](HotelTestbed&) { return RunCommand<CommandCheckIn>(PmsCheckIn("1203", "9001")); };
        op.storedAgain = [](HotelTestbed& bed) -> std::string {
            return CheckedIn(bed, "1203").check(GuestIn(bed, "9001", "1203"), "guest 9001 in 1203");
        };
        op.stored = [again = op.storedAgain](HotelTestbed& bed) -> std::string {
            Missing m;
            m.add(again(bed))
                .check(HoldsDid(bed, "1203"), "a DID")
                .check(Tasks(bed, "1202"), "PBX link tasks of 1202")
                .check(Report(bed, "1202", kActivityMove), "move report")
                .check(Report(bed, "1203", DBACCESS::MBACTIVITY_UPDATE), "update report");
            return m;
        };
        // The nested guest update carries no group: the destination leaves its groups.
        op.allowed.removeMember("", "1202").removeMember("", "1203").bindDid("1203");
        family.push_back(op);
    }
    {
        // Kind 11: the guest is recorded in 1202, the requested room holds another guest.
        Operation op{"missed move", nullptr, nullptr, nullptr, {}};
        op.setup = [](HotelTestbed& bed) {
            Hotel(bed);
            GuestLevel(bed, "1");
            Guest(bed, "9001", "1202", true);
            Guest(bed, "9004", "1201", true);
        };
        op.run = [](HotelTestbed&) { return RunCommand<CommandCheckIn>(PmsCheckIn("1201", "9001")); };
        op.storedAgain = [](HotelTestbed& bed) -> std::string {
            return CheckedIn(bed, "1201").check(GuestIn(bed, "9001", "1201"), "guest 9001 in 1201");
        };
        op.stored = [again = op.storedAgain](HotelTestbed& bed) -> std::string {
            Missing m;
            m.add(again(bed))
                .check(HoldsDid(bed, "1201"), "a DID")
                .check(Report(bed, "1202", kActivityMove), "move report");
            return m;
        };
        op.allowed.removeMember("", "1201").removeMember("", "1202").bindDid("1201");
        family.push_back(op);
    }
    Sweep(family);
}

TEST(CommandSweep, CheckOut) {
    std::vector<Operation> family;
    {
        Operation op{"check-out", Hotel, nullptr, nullptr, {}};
        op.run = [](HotelTestbed&) { return RunCommand<CommandCheckOut>(Room(MSG_CHECK_OUT, "1202", SOURCE_TESTAPP)); };
        op.stored = [](HotelTestbed& bed) -> std::string {
            Missing m;
            m.check(!Occupied(bed, "1202"), "room vacant")
                .check(Tasks(bed, "1202"), "PBX link tasks")
                .check(Report(bed, "1202", DBACCESS::MBACTIVITY_CHECKOUT), "check-out report")
                .check(!HoldsDid(bed, "1202"), "DIDs released")
                .check(!InGroup(bed, "7001", "1202") && !InGroup(bed, "7002", "1202"), "groups left");
            return m;
        };
        op.allowed.removeMember("", "1202");
        family.push_back(op);
    }
    {
        Operation op{"purge only", Hotel, nullptr, nullptr, {}};
        op.run = [](HotelTestbed&) {
            PLUTIL::TagMessage request = Room(MSG_CHECK_OUT, "1202", SOURCE_PMS);
            request.SetInt(TAG_PURGE_ONLY, 1);
            return RunCommand<CommandCheckOut>(request);
        };
        op.stored = [](HotelTestbed& bed) -> std::string {
            Missing m;
            m.check(!Occupied(bed, "1202"), "room vacant").check(Report(bed, "1202", kActivityPurge), "purge report");
            return m;
        };
        family.push_back(op);
    }
    Sweep(family);
}

TEST(CommandSweep, Update) {
    std::vector<Operation> family;
    {
        Operation op{"from the PMS", Hotel, nullptr, nullptr, {}};
        op.run = [](HotelTestbed&) {
            PLUTIL::TagMessage request = Room(2035, "1202", SOURCE_PMS);
            request.SetString(TAG_FIRST_NAME, "Bea");
            request.SetString(TAG_LAST_NAME, "Holm");
            request.SetUInt(TAG_TEXT_COUNT, 2);
            request.SetUInt(TAG_MAID_STATUS, 3);
            request.SetString(TAG_DIDS, "5550102");
            return RunCommand<CommandUpdate>(request, 1);
        };
        op.stored = [](HotelTestbed& bed) -> std::string {
            Missing m;
            m.check(Field(bed, "mailbox", R"({"_id": "1202"})", "name.last_display") == "Holm", "name")
                .check(Field(bed, "mailbox", R"({"_id": "1202"})", "room.textcount") == "2", "text count")
                .check(Field(bed, "mailbox", R"({"_id": "1202"})", "room.status") == "3", "maid status")
                .check(bed.stored("guestdid", R"({"mailbox": "1202"})").size() >= 2, "a second DID")
                .check(Tasks(bed, "1202"), "PBX link tasks")
                .check(Report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE), "update report");
            return m;
        };
        op.allowed.bindDid("1202");
        family.push_back(op);
    }
    {
        Operation op{"from the PBX", Hotel, nullptr, nullptr, {}};
        op.run = [](HotelTestbed&) {
            PLUTIL::TagMessage request = Room(2035, "1202", SOURCE_PBXPHONE);
            request.SetUInt(TAG_MAID_STATUS, 3);
            return RunCommand<CommandUpdate>(request);
        };
        op.stored = [](HotelTestbed& bed) -> std::string {
            Missing m;
            m.check(Field(bed, "mailbox", R"({"_id": "1202"})", "room.status") == "3", "maid status")
                .check(Report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE), "update report");
            return m;
        };
        family.push_back(op);
    }
    {
        Operation op{"from another source", Hotel, nullptr, nullptr, {}};
        op.run = [](HotelTestbed&) {
            PLUTIL::TagMessage request = Room(2035, "1202", SOURCE_TESTAPP);
            request.SetString(TAG_FIRST_NAME, "Bea");
            request.SetString(TAG_LAST_NAME, "Holm");
            request.SetUInt(TAG_TEXT_COUNT, 1);
            request.SetString(TAG_GROUP, "7003");
            request.SetString(TAG_GROUP_LEAVE, "7002");
            return RunCommand<CommandUpdate>(request);
        };
        op.stored = [](HotelTestbed& bed) -> std::string {
            Missing m;
            m.check(Field(bed, "mailbox", R"({"_id": "1202"})", "name.last_display") == "Holm", "name")
                .check(Field(bed, "mailbox", R"({"_id": "1202"})", "room.textcount") == "1", "text count")
                .check(InGroup(bed, "7003", "1202"), "member of 7003")
                .check(HoldsDid(bed, "1202"), "a DID")
                .check(Tasks(bed, "1202"), "PBX link tasks")
                .check(Report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE), "update report");
            return m;
        };
        op.allowed.removeMember("7002", "1202").bindDid("1202");
        family.push_back(op);
    }
    Sweep(family);
}

TEST(CommandSweep, Move) {
    std::vector<Operation> family;
    {
        Operation op{"room move", Hotel, nullptr, nullptr, {}};
        op.run = [](HotelTestbed&) {
            PLUTIL::TagMessage request = Room(MSG_MOVE, "1202", SOURCE_TESTAPP);
            request.SetString(TAG_DESTINATION, "1203");
            return RunCommand<CommandMove>(request);
        };
        op.stored = [](HotelTestbed& bed) -> std::string {
            return CheckedIn(bed, "1203")
                .check(!Occupied(bed, "1202"), "source vacant")
                .check(Tasks(bed, "1202"), "PBX link tasks of 1202")
                .check(Report(bed, "1202", kActivityMove) && Report(bed, "1203", kActivityMove), "move reports")
                .check(Report(bed, "1202", DBACCESS::MBACTIVITY_CHECKOUT), "check-out report of 1202");
        };
        // Run again after a move that stopped half-way, the move finds its destination occupied
        // and checks it out first.
        op.allowed.removeMember("", "1202").removeMember("", "1203").bindDid("1203");
        family.push_back(op);
    }
    {
        Operation op{"guest move", nullptr, nullptr, nullptr, {}};
        op.setup = [](HotelTestbed& bed) {
            Hotel(bed);
            GuestLevel(bed, "1");
            Guest(bed, "9001", "1202", true);
            Guest(bed, "9002", "1202", false);
        };
        op.run = [](HotelTestbed&) {
            PLUTIL::TagMessage request = Room(MSG_MOVE, "1202", SOURCE_TESTAPP);
            request.SetString(TAG_DESTINATION, "1203");
            request.SetString(TAG_GUEST_ID, "9001");
            return RunCommand<CommandMove>(request);
        };
        op.stored = [](HotelTestbed& bed) -> std::string {
            return CheckedIn(bed, "1203")
                .check(GuestIn(bed, "9001", "1203"), "guest 9001 in 1203")
                .check(GuestIn(bed, "9002", "1202"), "guest 9002 stays in 1202")
                .check(Report(bed, "1202", kActivityMove) && Report(bed, "1203", kActivityMove), "move reports");
        };
        // The source room's place in its groups passes to the destination. A guest record that
        // cannot be removed reaches the nested check-in as a guest of another room: its full move
        // ends in a guest update without a group, which takes the destination out of its groups.
        op.allowed.removeMember("", "1202").removeMember("", "1203").bindDid("1203");
        op.cutLeaves = "the guest record leaves its room before the nested check-in; when the check-in fails "
                       "on a cut connection, putting the record back fails too";
        family.push_back(op);
    }
    Sweep(family);
}

// The message server names the event of every wake-up call it schedules.
void WakeupHotel(HotelTestbed& bed) {
    Hotel(bed);
    TESTSUPPORT::MsgServerReply reply;
    reply.texts = {{MSGSERVER::kText2Offset, std::string("EVT1") + std::string(1, '\0')}};
    bed.msgServer().answer(MSGSERVER::kCreateTemplateEvent, reply);
}

TEST(CommandSweep, Wakeup) {
    std::vector<Operation> family;
    {
        Operation op{"set", WakeupHotel, nullptr, nullptr, {}};
        op.run = [](HotelTestbed&) { return RunCommand<CommandWakeup>(Wakeup(MSG_WAKEUP_SET, "1202")); };
        op.stored = [](HotelTestbed& bed) -> std::string {
            Missing m;
            m.check(Has(bed, "wakeupcall", R"({"mailbox": "1202"})"), "wake-up call")
                .check(Report(bed, "1202", DBACCESS::MBACTIVITY_WAKEUP_SET, true), "wake-up report");
            return m;
        };
        family.push_back(op);
    }
    {
        Operation op{"cancel", nullptr, nullptr, nullptr, {}};
        op.setup = [](HotelTestbed& bed) {
            WakeupHotel(bed);
            ASSERT_TRUE(RunCommand<CommandWakeup>(Wakeup(MSG_WAKEUP_SET, "1202")).success);
        };
        op.run = [](HotelTestbed&) { return RunCommand<CommandWakeup>(Wakeup(MSG_WAKEUP_CANCEL, "1202")); };
        op.stored = [](HotelTestbed& bed) -> std::string {
            Missing m;
            m.check(!Has(bed, "wakeupcall", R"({"mailbox": "1202"})"), "wake-up call gone")
                .check(Report(bed, "1202", DBACCESS::MBACTIVITY_WAKEUP_CANCEL, true), "cancel report");
            return m;
        };
        // Sent again once the call is gone, the cancel answers that it was canceled already,
        // without a report.
        op.storedAgain = [](HotelTestbed& bed) -> std::string {
            return Has(bed, "wakeupcall", R"({"mailbox": "1202"})") ? "wake-up call gone" : "";
        };
        family.push_back(op);
    }
    {
        // The call result stores nothing: it is passed on to the room's hospitality server.
        Operation op{"call result", Hotel, nullptr, nullptr, {}};
        auto seen = std::make_shared<std::size_t>(0);
        op.run = [seen](HotelTestbed& bed) {
            *seen = bed.hostel(1).lines().size();
            PLUTIL::TagMessage request = Wakeup(MSG_WAKEUP_RESULT, "1202");
            request.SetString(TAG_ID, "209912310800");
            request.SetUInt(TAG_CALL_RESULT, 1);
            return RunCommand<CommandWakeup>(request);
        };
        op.stored = [seen](HotelTestbed& bed) -> std::string {
            const std::vector<std::string> lines = bed.hostel(1).lines();
            bool passed = false;
            for (std::size_t i = *seen; i < lines.size(); ++i)
                passed = passed || (lines[i].find("4001=" + std::to_string(MSG_WAKEUP_RESULT)) != std::string::npos &&
                                    lines[i].find("4046=1202") != std::string::npos &&
                                    lines[i].find("209912310800") != std::string::npos);
            return passed ? "" : "call result passed on to hospitality server 1";
        };
        family.push_back(op);
    }
    Sweep(family);
}

// Hotels whose PBX link declines a hand-over (Parts of the drivers: type 100 skips updates of
// vacant rooms, 137 an update with neither name nor do-not-disturb): fault-free the command
// succeeds; under a fault it either stores everything or answers failure, and a decline never
// turns into a failure of its own.
void PbxType(HotelTestbed& bed, int32_t type) {
    DBACCESS::MongoConnection raw(bed.mongo().address());
    for (const char* profile : {"pbx1", "pbx2"})
        raw.Update("corvel", "profile", *HotelTestbed::document(std::string(R"({"_id": ")") + profile + R"("})"),
                   *HotelTestbed::document(R"({"$set": {"pbxid": )" + std::to_string(type) + "}}"), false, false);
}

TEST(CommandSweep, DeclinedHandOvers) {
    std::vector<Operation> family;
    {
        // Kind 7 without names: its update reaches the drivers with nothing that type 137 takes.
        Operation op{"137: duplicate check-in", nullptr, nullptr, nullptr, {}};
        op.setup = [](HotelTestbed& bed) {
            Hotel(bed);
            PbxType(bed, 137);
        };
        op.run = [](HotelTestbed&) {
            PLUTIL::TagMessage request = Room(MSG_CHECK_IN, "1202", SOURCE_PMS);
            request.SetString(TAG_DEPARTURE, "20300110");
            return RunCommand<CommandCheckIn>(request, 1);
        };
        op.stored = [](HotelTestbed& bed) -> std::string {
            Missing m;
            m.check(Occupied(bed, "1202"), "room occupied")
                .check(Field(bed, "mailbox", R"({"_id": "1202"})", "room.departuredate") == "20300110", "departure")
                .check(Report(bed, "1202", DBACCESS::MBACTIVITY_CHECKIN), "check-in report");
            return m;
        };
        family.push_back(op);
    }
    {
        // The update and the DID notice both carry neither name nor do-not-disturb.
        Operation op{"137: PMS update of text count and DID", nullptr, nullptr, nullptr, {}};
        op.setup = [](HotelTestbed& bed) {
            Hotel(bed);
            PbxType(bed, 137);
        };
        op.run = [](HotelTestbed&) {
            PLUTIL::TagMessage request = Room(2035, "1202", SOURCE_PMS);
            request.SetUInt(TAG_TEXT_COUNT, 2);
            request.SetString(TAG_DIDS, "5550102");
            return RunCommand<CommandUpdate>(request, 1);
        };
        op.stored = [](HotelTestbed& bed) -> std::string {
            Missing m;
            m.check(Field(bed, "mailbox", R"({"_id": "1202"})", "room.textcount") == "2", "text count")
                .check(bed.stored("guestdid", R"({"mailbox": "1202"})").size() >= 2, "a second DID")
                .check(Report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE), "update report");
            return m;
        };
        op.allowed.bindDid("1202");
        family.push_back(op);
    }
    {
        Operation op{"100: maid status of a vacant room", nullptr, nullptr, nullptr, {}};
        op.setup = [](HotelTestbed& bed) {
            Hotel(bed);
            PbxType(bed, 100);
        };
        op.run = [](HotelTestbed&) {
            PLUTIL::TagMessage request = Room(2035, "1201", SOURCE_TESTAPP);
            request.SetUInt(TAG_MAID_STATUS, 3);
            return RunCommand<CommandUpdate>(request);
        };
        op.stored = [](HotelTestbed& bed) -> std::string {
            Missing m;
            m.check(Field(bed, "mailbox", R"({"_id": "1201"})", "room.status") == "3", "maid status")
                .check(Report(bed, "1201", DBACCESS::MBACTIVITY_UPDATE), "update report");
            return m;
        };
        op.allowed.bindDid("1201");
        family.push_back(op);
    }
    Sweep(family);
}

}  // namespace
