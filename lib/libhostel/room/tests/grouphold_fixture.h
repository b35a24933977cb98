#pragma once
// The ground of the tests that hold one run's database commands back: runs of
// grouprun_test_helper, each a process of its own, on tenant t1 with two free pool mailboxes, one
// run's commands going through a hold-back proxy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver_harness.h"
#include "testsupport/doc_fields.h"
#include "testsupport/mongo_hold_proxy.h"
#include "testsupport/program_run.h"

namespace GROUPHOLD {

using namespace std::chrono_literals;
using TESTSUPPORT::MongoHoldProxy;

// One run of grouprun_test_helper: lines to its standard input, one answer a line back.
class GroupRun {
public:
    explicit GroupRun(const std::vector<std::string>& args = {}) : run_(GROUPRUN_TEST_HELPER, args, Options()) {}
    ~GroupRun() { run_.write("quit\n", 1s); }
    GroupRun(const GroupRun&) = delete;
    GroupRun& operator=(const GroupRun&) = delete;

    bool send(const std::string& line) { return run_.write(line + "\n"); }
    // The next answer within the wait; false when none came.
    bool answer(std::chrono::milliseconds wait, std::string& line) {
        return run_.readLine(line, wait) == TESTSUPPORT::ProgramRun::Line::Read;
    }

private:
    static TESTSUPPORT::ProgramRun::Options Options() {
        TESTSUPPORT::ProgramRun::Options options;
        options.writableInput = true;
        options.ownErrors = true;
        return options;
    }
    TESTSUPPORT::ProgramRun run_;
};

// The run started: its first answer is "ready".
inline void ExpectReady(GroupRun& run) {
    std::string line;
    ASSERT_TRUE(run.answer(10s, line)) << "a run did not start";
    ASSERT_EQ(line, "ready");
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Tenant t1 with rooms 5001 to 5003 (vacant) and two free mailboxes of its group pool, 900 and
// 901, named "Group <number>"; hostel 1 makes group ids of tenant t1.
class GroupHoldTest : public ROOMTEST::RoomPeerDb {
protected:
    static constexpr const char* kPool[] = {"900", "901"};

    void SetUp() override {
        RoomPeerDb::SetUp();
        Replace("tenant", "t1", R"({"_id": "t1", "name": "Harbour", "pmsid": 1, "profileid": "p0",
                                    "overrides": {"group_delete": "30"}})");
        Replace("hostel", "1", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"autocreatetenant": "t1"}}})");
        for (const char* room : {"5001", "5002", "5003"})
            Insert("mailbox", std::string(R"({"_id": ")") + room +
                                  R"(", "type": 5, "tenantid": "t1", "room": {"occupied": false}})");
        LayPool(false);
    }

    // The two pool mailboxes free as laid, their groups stored without members or not stored.
    void LayPool(bool groupsStored) {
        DeleteAll("group");
        for (const std::string number : kPool) {
            Delete("mailbox", R"({"_id": ")" + number + R"("})");
            GroupMailbox(number, R"(, "assign_how": 1, "directory": true, "name": {"first_display": "Group )" + number +
                                     R"("})");
            if (groupsStored) Group(number, {});
        }
    }

    // A copy of the test's registry, in that file, whose database is the proxy.
    std::string RegistryThrough(const MongoHoldProxy& proxy, const std::string& name = "through-proxy.ini") {
        std::string content;
        {
            std::ifstream in(registry.file(), std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::string file = registry.dir().write(name, content);
        proxy.pointRegistryFile(file);
        return file;
    }
};

// R1 (through the proxy) and R2 start group "Tour" at once from the pool; while R1's mailbox
// writes are held back, R2 may take the other pool mailbox and R3 joins "Tour" by name. A run that
// finds the group started twice may give its mailbox back, but never one a room joined meanwhile:
// all three rooms end in the one mailbox named Tour, each run answered it, and the other pool
// mailbox is free and as it was. Where the runs are serialized instead, R2 and R3 answer only
// The runs' pool lease: a run that leaves it unchanged this long is taken over.
constexpr const char* kShortLease = "1000";
// How long a held command waits at most, and a run for its answer.
constexpr auto kHoldLimit = 30s;
constexpr auto kAnswerWait = 20s;

// Three runs, each a process of its own with the short lease; R1's database commands go through
// the proxy. R1's next write of a collection and its lease's next renewal are held: R1 then keeps
// its lease unchanged, so another run takes it over after the lease time and decides meanwhile;
// the held write reaches the stand-in only afterwards.
class GroupLeaseLostTest : public GroupHoldTest {
protected:
    std::unique_ptr<MongoHoldProxy> proxy;
    std::unique_ptr<GroupRun> r1, r2, r3;

    void SetUp() override {
        GroupHoldTest::SetUp();
        if (HasFatalFailure()) return;
        proxy = std::make_unique<MongoHoldProxy>(server->address());
        r1 = std::make_unique<GroupRun>(std::vector<std::string>{"--registry", RegistryThrough(*proxy), "--lease-ms",
                                                                 kShortLease});
        r2 = std::make_unique<GroupRun>(std::vector<std::string>{"--lease-ms", kShortLease});
        r3 = std::make_unique<GroupRun>(std::vector<std::string>{"--lease-ms", kShortLease});
        for (GroupRun* run : {r1.get(), r2.get(), r3.get()}) ASSERT_NO_FATAL_FAILURE(ExpectReady(*run));
    }

    void TearDown() override {
        if (proxy) proxy->letGo();
        r1.reset();
        r2.reset();
        r3.reset();
        proxy.reset();
        GroupHoldTest::TearDown();
    }

    // Pool mailbox 900 taken for "Tour", its group listing 5001.
    void TourIn900() {
        Delete("mailbox", R"({"_id": "900"})");
        GroupMailbox("900", R"(, "assign_how": 1, "directory": false, "last_assigned": "20261201000000000",
                                "name": {"first_display": "Tour", "lc_first": "tour"})");
        Group("900", {"5001"});
    }

    // R1's renewals of its lease held from now on (armed once its lease is taken, which is the same
    // command); held up in one write early in its hold, R1 may have none going anyway.
    void HoldRenewals() { proxy->holdNext("findAndModify", "grouppool", 1, kHoldLimit); }
    // R1 runs the line with its next write of the collection held, and its lease's renewals.
    void SendHeld(const std::string& line, const std::string& collection) {
        proxy->holdNext("update", collection, 1, kHoldLimit);
        ASSERT_TRUE(r1->send(line));
        ASSERT_TRUE(proxy->waitHeld(10s)) << "R1 wrote nothing";
        HoldRenewals();
    }
    // A run's answer to the line.
    static std::string Run(GroupRun& run, const std::string& line) {
        std::string answer;
        if (!run.send(line) || !run.answer(kAnswerWait, answer)) return "<no answer>";
        return answer;
    }
    // Lets R1's held commands go on; its answer.
    std::string ReleaseR1() {
        proxy->letGo();
        std::string answer;
        if (!r1->answer(kAnswerWait, answer)) return "<no answer>";
        return answer;
    }
    // Every group mailbox the group id finds, and every group that lists the room.
    std::vector<std::string> GroupsOf(const std::string& room) {
        std::vector<std::string> ids;
        for (const auto& group : Stored("group"))
            for (const auto& member : Members(FieldText(group, "_id")))
                if (member == room) ids.push_back(FieldText(group, "_id"));
        return ids;
    }
    std::vector<std::string> NamedAfter(const std::string& groupId) {
        std::vector<std::string> numbers;
        for (const auto& mailbox : Stored("mailbox", R"({"type": 6})"))
            if (FieldText(mailbox, "name.first_display") == groupId) numbers.push_back(FieldText(mailbox, "_id"));
        return numbers;
    }
    void ExpectNoLeaseLeft() { EXPECT_TRUE(Stored("grouppool").empty()) << "a pool lease was left"; }
};

}  // namespace GROUPHOLD
