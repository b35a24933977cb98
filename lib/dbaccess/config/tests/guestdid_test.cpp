// Guest DIDs: the assignment modes, binding and release.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config_testutil.h"
#include "dbaccess/guestdid.h"

namespace {

using DBACCESS::AssignGuestDID;
using DBACCESS::DidRelease;
using DBACCESS::DidTake;
using DBACCESS::FreeGuestDID;
using DBACCESS::MoveGuestDIDs;
using DBACCESS::SetGuestDID;

// The helpers seed the guestdid collection and its "guestdid" config section, read back holders
// and stamps, and set server fail points.
class GuestDIDTest : public dbtest::ServerTest {
protected:
    // The section's action selects the assignment mode under test; an empty list inserts the
    // section alone, with no DIDs.
    void Pool(const std::vector<std::string>& docs, int action = 0) {
        if (!docs.empty()) raw_->InsertMany("guestdid", docs);
        raw_->Insert("config", "{\"_id\": \"guestdid\", \"action\": " + std::to_string(action) + "}");
    }
    std::string MailboxOf(const std::string& did) {
        return dbtest::FieldOf(raw_->FindOne("guestdid", "{\"_id\": \"" + did + "\"}"), "mailbox");
    }
    // Wraps a holder in the form that FieldOf returns, so MailboxOf results compare with it as
    // text.
    static std::string Box(const std::string& m) { return "{ \"v\" : \"" + m + "\" }"; }
    std::string UpdatedOf(const std::string& did) {
        // Reads through the record class, so the stamp is the one the code under test sees.
        DBACCESS::GuestDIDDB r(did);
        return r.updated.value;
    }
    // Every DID as stored -> its holder ("" when free).
    std::map<std::string, std::string> Holders() {
        std::map<std::string, std::string> holders;
        DBACCESS::MongoDBSearch search("guestdid");
        // Only _id and mailbox are fetched; a document without _id is skipped and a missing
        // mailbox counts as free.
        for (const auto& doc : search.FindAll({"_id", "mailbox"})) {
            const auto id = doc.find("_id");
            const auto mailbox = doc.find("mailbox");
            if (id == doc.end()) continue;
            holders[id->second.GetValue()] = mailbox == doc.end() ? std::string() : mailbox->second.GetValue();
        }
        return holders;
    }
    // A pool of free DIDs 5551001.. (the first the oldest) in place of the one stored.
    void FreshPool(int size) {
        EmptyPool();
        std::vector<std::string> docs;
        for (int i = 1; i <= size; ++i)
            docs.push_back(R"({"_id": "555100)" + std::to_string(i) + R"(", "updated": ")" + std::to_string(i) +
                           R"(", "mailbox": "", "active": true, "action": 0})");
        raw_->InsertMany("guestdid", docs);
    }
    // take(i) run on a thread of its own for each i below count, all let go at once.
    static void RaceEach(std::size_t count, const std::function<void(std::size_t)>& take) {
        // Every thread waits on one shared future, and set_value releases them all together so
        // their database calls overlap.
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                start.wait();
                take(i);
            });
        go.set_value();
        // Joined before returning because the threads refer to this frame's locals.
        for (auto& t : threads) t.join();
    }
    // Each (room, requested DID) assigned on a thread of its own, all let go at once; the
    // answers in the same order.
    static std::vector<std::string> Race(const std::vector<std::pair<std::string, std::string>>& requests) {
        // Sized before any thread starts, so the threads never resize the vector while writing
        // their own slots.
        std::vector<std::string> answers(requests.size());
        RaceEach(requests.size(), [&](std::size_t i) {
            answers[i] = AssignGuestDID(requests[i].first, requests[i].second, "guestdid");
        });
        return answers;
    }
    // A delete with limit 0 removes every matching document, and the empty query matches them all.
    void EmptyPool() { raw_->Command("corvel", R"({"delete": "guestdid", "deletes": [{"q": {}, "limit": 0}]})"); }
    // After `skip` commands of that name, the next `times` fail with a server error that the
    // driver does not try again.
    void Fail(const std::string& command, int times = 100, int skip = 0) {
        // times defaults to 100, which in these tests fails every matching command until
        // FailPointOff is called.
        raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": )" + std::to_string(times) +
                                   R"(, "skip": )" + std::to_string(skip) + R"(}, "data": {"failCommands": [")" +
                                   command + R"("], "errorCode": 2}})");
    }
};

TEST_F(GuestDIDTest, PoolTakesFreeDidsOldestFirst) {
    Pool({R"({"_id": "5551002", "updated": "20260101110000000", "mailbox": "", "active": true, "action": 0})",
          R"({"_id": "5551001", "updated": "20260101100000000", "mailbox": "", "active": true, "action": 0})",
          R"({"_id": "5551003", "updated": "20260101120000000", "mailbox": "", "active": true, "action": 0})"});
    // Pool mode (action 0) orders candidates by updated, so 5551001 is taken first although it was
    // inserted second.
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid"), "5551001");
    EXPECT_EQ(MailboxOf("5551001"), Box("101"));
    // Taking a DID stamps it newer than every other, moving it to the back of the order.
    EXPECT_GT(UpdatedOf("5551001"), "20260101120000000");
    EXPECT_EQ(AssignGuestDID("102", "5551003", "guestdid"), "5551002");  // a requested DID is not used
}

TEST_F(GuestDIDTest, PoolKeepsHeldDidsWhileAFreeOneExists) {
    // The least recently changed DID is held by room 101; a free one was released later.
    Pool({R"({"_id": "5551001", "updated": "20260101100000000", "mailbox": "101", "active": true, "action": 0})",
          R"({"_id": "5551002", "updated": "20260101110000000", "mailbox": "", "active": true, "action": 0})"});
    EXPECT_EQ(AssignGuestDID("102", "", "guestdid"), "5551002");
    EXPECT_EQ(MailboxOf("5551001"), Box("101"));
    // None free now: the least recently changed held DID is taken.
    EXPECT_EQ(AssignGuestDID("103", "", "guestdid"), "5551001");
    EXPECT_EQ(MailboxOf("5551001"), Box("103"));
}

TEST_F(GuestDIDTest, PoolOrderAndSkippedDocuments) {
    Pool({R"({"_id": "5551001", "updated": "20260101100000000", "mailbox": ""})",
          R"({"_id": "5551009", "updated": "20250101100000000"})",  // no "mailbox": never picked
          R"({"_id": "5551002", "mailbox": "", "note": "kept"})"});  // no "updated": first
    // A document with no updated at all comes before any stamped one.
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid"), "5551002");
    EXPECT_EQ(AssignGuestDID("102", "", "guestdid"), "5551001");
    // The empty result shows that 5551009 still has no mailbox key at all: it was neither taken
    // nor written.
    EXPECT_EQ(dbtest::FieldOf(raw_->FindOne("guestdid", R"({"_id": "5551009"})"), "mailbox"), "");
    // Undeclared keys stay as stored; only the four keys are written.
    const std::string doc = raw_->FindOne("guestdid", R"({"_id": "5551002"})");
    EXPECT_EQ(dbtest::FieldOf(doc, "note"), R"({ "v" : "kept" })");
    // The write sets mailbox, action, active and updated; the keys new to the document follow
    // note.
    EXPECT_EQ(dbtest::NamesOf(doc), (std::vector<std::string>{"_id", "mailbox", "note", "action", "active", "updated"}));
}

TEST_F(GuestDIDTest, ARefusedWriteFallsThroughToTheNextCandidate) {
    Pool({R"({"_id": "5551001", "updated": "20260101100000000", "mailbox": ""})",
          R"({"_id": "5551002", "updated": "20260101110000000", "mailbox": ""})"});
    // Error 11000 on the first update refuses only the first candidate's take, and assignment
    // moves on to the next free DID.
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 1},)"
                           R"( "data": {"failCommands": ["update"], "errorCode": 11000}})");
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid"), "5551002");
    EXPECT_EQ(MailboxOf("5551001"), Box(""));
    EXPECT_EQ(MailboxOf("5551002"), Box("101"));
}

TEST_F(GuestDIDTest, ARefusedWriteOfAFreeDidLeavesHeldDidsAlone) {
    Pool({R"({"_id": "5551001", "updated": "20260101100000000", "mailbox": "101"})",
          R"({"_id": "5551002", "updated": "20260101110000000", "mailbox": ""})"});
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 1},)"
                           R"( "data": {"failCommands": ["update"], "errorCode": 11000}})");
    // With the only free DID refused, the held 5551001 is not taken in its place; the call answers
    // empty, and once the fail point is spent the retry gets the free one.
    EXPECT_EQ(AssignGuestDID("102", "", "guestdid"), "");
    EXPECT_EQ(MailboxOf("5551001"), Box("101"));
    EXPECT_EQ(MailboxOf("5551002"), Box(""));
    EXPECT_EQ(AssignGuestDID("102", "", "guestdid"), "5551002");
    EXPECT_EQ(MailboxOf("5551001"), Box("101"));
}

TEST_F(GuestDIDTest, RequestedDidOnly) {
    // Action 2 gives only the requested DID, and only while it is free.
    Pool({R"({"_id": "5551001", "updated": "1", "mailbox": ""})", R"({"_id": "5551002", "updated": "2", "mailbox": "200"})"},
         2);
    const struct {
        const char* requested;
        const char* result;
    } cases[] = {{"", ""}, {"5551002", ""}, {"5559999", ""}, {"5551001", "5551001"}};
    // An empty, held or unknown request yields nothing, and none of them creates a document.
    for (const auto& c : cases) EXPECT_EQ(AssignGuestDID("101", c.requested, "guestdid"), c.result) << c.requested;
    EXPECT_EQ(MailboxOf("5551002"), Box("200"));
    EXPECT_EQ(raw_->CountAll("guestdid"), 2);
    // An empty room gets nothing, even when it asks for a free DID.
    EXPECT_EQ(AssignGuestDID("", "5551001", "guestdid"), "");
}

TEST_F(GuestDIDTest, ReuseTheRoomsDid) {
    // Action 3 gives a room the DID it already holds and restamps it; a room holding none falls
    // back to the pool.
    Pool({R"({"_id": "5551001", "updated": "20260101100000000", "mailbox": ""})",
          R"({"_id": "5551002", "updated": "20260101110000000", "mailbox": "101"})"},
         3);
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid"), "5551002");
    EXPECT_GT(UpdatedOf("5551002"), "20260101110000000");
    EXPECT_EQ(AssignGuestDID("102", "", "guestdid"), "5551001");  // holds nothing: the pool
}

TEST_F(GuestDIDTest, SetGuestDid) {
    Pool({R"({"_id": "5551001", "updated": "1", "mailbox": "200", "action": 4, "active": false})"});
    EXPECT_EQ(SetGuestDID("101", "5551001"), 0);  // taken over without a test
    std::string doc = raw_->FindOne("guestdid", R"({"_id": "5551001"})");
    EXPECT_EQ(dbtest::FieldOf(doc, "mailbox"), Box("101"));
    // Taking a DID over keeps its stored action and active values.
    EXPECT_EQ(dbtest::FieldOf(doc, "action"), R"({ "v" : { "$numberInt" : "4" } })");
    EXPECT_EQ(dbtest::FieldOf(doc, "active"), R"({ "v" : false })");

    // A DID given with dashes is stored under its digits only, and the new document gets action 0
    // and active true.
    EXPECT_EQ(SetGuestDID("101", "555-2000"), 0);
    doc = raw_->FindOne("guestdid", R"({"_id": "5552000"})");
    EXPECT_EQ(dbtest::FieldOf(doc, "mailbox"), Box("101"));
    EXPECT_EQ(dbtest::FieldOf(doc, "action"), R"({ "v" : { "$numberInt" : "0" } })");
    EXPECT_EQ(dbtest::FieldOf(doc, "active"), R"({ "v" : true })");

    // A DID with no digits returns -50, and an empty room or an empty DID returns 3; none of them
    // creates a document, so the count stays 2.
    EXPECT_EQ(SetGuestDID("101", "none"), -50);
    EXPECT_EQ(SetGuestDID("", "5551001"), 3);
    EXPECT_EQ(SetGuestDID("101", ""), 3);
    EXPECT_EQ(raw_->CountAll("guestdid"), 2);
}

TEST_F(GuestDIDTest, MoveGuestDids) {
    Pool({R"({"_id": "5551001", "updated": "1", "mailbox": "101"})", R"({"_id": "5551002", "updated": "2", "mailbox": "101"})",
          R"({"_id": "5551003", "updated": "3", "mailbox": ""})"});
    // A named DID is released on its own and returned, and the room keeps its other DID.
    EXPECT_EQ(MoveGuestDIDs("101", "5551002", "guestdid"), "5551002");
    EXPECT_EQ(MailboxOf("5551001"), Box("101"));
    // An empty name releases every DID the room holds; a second call finds nothing left.
    EXPECT_EQ(MoveGuestDIDs("101", "", "guestdid"), "5551001");
    EXPECT_EQ(MoveGuestDIDs("101", "", "guestdid"), "");
    EXPECT_EQ(MoveGuestDIDs("", "", "guestdid"), "");
    // Releasing touches only the room's DIDs: 5551003 keeps its stamp.
    EXPECT_EQ(UpdatedOf("5551003"), "3");

    SetGuestDID("102", "5551001");
    SetGuestDID("102", "5551003");
    // Several released DIDs are returned joined by commas.
    EXPECT_EQ(MoveGuestDIDs("102", "", "guestdid"), "5551001,5551003");
}

TEST_F(GuestDIDTest, NoDatabase) {
    // With no server, assignments and releases answer empty and SetGuestDID answers -50.
    server_->stop();
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid"), "");
    EXPECT_EQ(SetGuestDID("101", "5551001"), -50);
    EXPECT_EQ(MoveGuestDIDs("101", "", "guestdid"), "");
}

TEST_F(GuestDIDTest, ALostConnectionDuringTheSearchAssignsNothing) {
    Pool({R"({"_id": "5551001", "updated": "1", "mailbox": ""})"});
    // The search after the section read, tried twice by the driver.
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"skip": 1, "times": 2},)"
                           R"( "data": {"failCommands": ["find"], "closeConnection": true}})");
    // Preset to Taken, so the check shows the call overwrote it with Failed.
    DidTake outcome = DidTake::Taken;
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid", outcome), "");
    EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidTake::Failed));
    EXPECT_EQ(MailboxOf("5551001"), Box(""));
    // Once both failures are used up, the same call takes the DID.
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid"), "5551001");
}

TEST_F(GuestDIDTest, AConditionalWriteTakesTheDidOnlyFromTheHolderItWasReadWith) {
    Pool({R"({"_id": "5551001", "updated": "1", "mailbox": ""})", R"({"_id": "5551002", "updated": "2"})"});
    DBACCESS::GuestDIDDB record("5551001");
    ASSERT_EQ(record.mailbox.value, "");
    // Another room takes it after this record was read.
    EXPECT_EQ(SetGuestDID("201", "5551001"), 0);
    record.mailbox = "101";
    record.updated = "9";
    std::string error;
    // WriteIfHeldBy writes only while the stored holder equals the one given; the read saw "" but
    // 201 holds it now, so the write is refused and nothing changes.
    EXPECT_EQ(record.WriteIfHeldBy("", error), DBACCESS::DB_ENTRY_REFUSED);
    EXPECT_EQ(MailboxOf("5551001"), Box("201"));
    // Naming the current holder lets the write through, stamp included.
    EXPECT_EQ(record.WriteIfHeldBy("201", error), 0);
    EXPECT_EQ(MailboxOf("5551001"), Box("101"));
    EXPECT_EQ(UpdatedOf("5551001"), "9");
    // A DID stored without a holder is free; one that does not exist is not created.
    DBACCESS::GuestDIDDB bare("5551002");
    bare.mailbox = "102";
    EXPECT_EQ(bare.WriteIfHeldBy("", error), 0);
    EXPECT_EQ(MailboxOf("5551002"), Box("102"));
    DBACCESS::GuestDIDDB none("5559999");
    // did is made writable so the record names a DID that is not stored; the conditional write
    // refuses instead of inserting one.
    none.did.readOnly = false;
    none.did = "5559999";
    EXPECT_EQ(none.WriteIfHeldBy("", error), DBACCESS::DB_ENTRY_REFUSED);
    EXPECT_EQ(raw_->CountAll("guestdid"), 2);
    // A server error is a failure, not a lost race.
    raw_->FailCommandWith("update", 2, 1);
    // A server error gives DB_WRITE_FAILED, distinct from the DB_ENTRY_REFUSED of a lost race.
    EXPECT_EQ(record.WriteIfHeldBy("101", error), DBACCESS::DB_WRITE_FAILED);
    raw_->FailPointOff();
}

TEST_F(GuestDIDTest, RoomsRacingForThePoolNeverShareADid) {
    raw_->Insert("config", R"({"_id": "guestdid", "action": 0})");
    // As many DIDs as rooms, so nobody has to take a held one: each room gets its own.
    const int rooms = 6;
    std::vector<std::pair<std::string, std::string>> requests;
    for (int r = 0; r < rooms; ++r) requests.emplace_back(std::to_string(101 + r), "");
    // Ten rounds, each with a fresh pool, give the thread interleavings more chances to collide.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        FreshPool(rooms);
        const std::vector<std::string> answers = Race(requests);
        const std::map<std::string, std::string> holders = Holders();
        std::set<std::string> given;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            EXPECT_FALSE(answers[i].empty()) << requests[i].first;
            // No DID may be answered to two rooms.
            EXPECT_TRUE(given.insert(answers[i]).second) << answers[i] << " given to two rooms";
            const auto held = holders.find(answers[i]);
            // The answer must agree with the store: the DID answered to a room is held by that
            // room.
            EXPECT_TRUE(held != holders.end() && held->second == requests[i].first)
                << answers[i] << " answered to " << requests[i].first << " but held by "
                << (held == holders.end() ? std::string("nobody") : held->second);
        }
        std::map<std::string, int> perRoom;
        for (const auto& h : holders)
            if (!h.second.empty()) ++perRoom[h.second];
        // Each room holds exactly one DID in the store, so no room ended up with two.
        for (const auto& room : perRoom) EXPECT_EQ(room.second, 1) << room.first;
    }
}

TEST_F(GuestDIDTest, RoomsRacingForOneRequestedDidLeaveItWithOne) {
    // Action 2 with three rooms requesting the same single DID.
    raw_->Insert("config", R"({"_id": "guestdid", "action": 2})");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        FreshPool(1);
        const std::vector<std::string> answers =
            Race({{"101", "5551001"}, {"102", "5551001"}, {"103", "5551001"}});
        int winners = 0;
        std::string winner;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            if (answers[i].empty()) continue;
            ++winners;
            // Requests are listed as rooms 101, 102, 103, so answer i belongs to room 101 + i.
            winner = std::to_string(101 + i);
        }
        EXPECT_EQ(winners, 1);
        // The store agrees with the one answer given.
        EXPECT_EQ(MailboxOf("5551001"), Box(winner));
    }
}

TEST_F(GuestDIDTest, TwoAssignmentsOfOneRoomInReuseModeLeaveItOneDid) {
    // Action 3 with one room assigned twice at once: the reuse check must not let both calls take
    // a DID from the pool.
    raw_->Insert("config", R"({"_id": "guestdid", "action": 3})");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        FreshPool(3);
        const std::vector<std::string> answers = Race({{"101", ""}, {"101", ""}});
        std::vector<std::string> held;
        for (const auto& h : Holders())
            if (h.second == "101") held.push_back(h.first);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(answers[0], held[0]);
        // Both calls answer the one DID the room holds.
        EXPECT_EQ(answers[1], held[0]);
    }
}

TEST_F(GuestDIDTest, AReleaseLeavesADidAnotherRoomTookMeanwhile) {
    Pool({R"({"_id": "5551001", "updated": "1", "mailbox": "101"})"});
    // The room's DID was read as its own, then handed over before the release was written.
    DBACCESS::GuestDIDDB record("5551001");
    EXPECT_EQ(SetGuestDID("202", "5551001"), 0);
    record.mailbox = std::string();
    std::string error;
    // The release names 101 as holder, but 202 holds the DID now, so nothing is written.
    EXPECT_EQ(record.WriteIfHeldBy("101", error), DBACCESS::DB_ENTRY_REFUSED);
    EXPECT_EQ(MailboxOf("5551001"), Box("202"));
    // Room 101 holds nothing now, so its release lists nothing and 202 keeps the DID.
    EXPECT_EQ(MoveGuestDIDs("101", "", "guestdid"), "");
    EXPECT_EQ(MailboxOf("5551001"), Box("202"));
}

TEST_F(GuestDIDTest, AnAssignmentTellsNoneFreeFromADatabaseFailure) {
    const std::string free1 = R"({"_id": "5551001", "updated": "1", "mailbox": ""})";
    const std::string free2 = R"({"_id": "5551002", "updated": "2", "mailbox": ""})";
    const std::string held = R"({"_id": "5551003", "updated": "3", "mailbox": "200"})";
    struct Case {
        const char* name;
        int action;
        std::vector<std::string> pool;
        const char* requested;
        const char* failing;  // a command failing with a server error, or none
        int times;
        int skip;             // commands of that name let through first
        DidTake outcome;
        const char* did;
    };
    // Rows without a fail point separate NoneFree from Taken; rows with one expect Failed unless a
    // later candidate still succeeds, and the skip count places the failure on the section read
    // (0), the pool search (1) or the reading of the free DID (2).
    const std::vector<Case> cases = {
        {"empty pool", 0, {}, "", nullptr, 0, 0, DidTake::NoneFree, ""},
        {"requested DID held", 2, {held}, "5551003", nullptr, 0, 0, DidTake::NoneFree, ""},
        {"requested DID missing", 2, {free1}, "5559999", nullptr, 0, 0, DidTake::NoneFree, ""},
        {"nothing requested", 2, {free1}, "", nullptr, 0, 0, DidTake::NoneFree, ""},
        {"only a held DID", 0, {held}, "", nullptr, 0, 0, DidTake::Taken, "5551003"},
        {"section unreadable", 0, {free1}, "", "find", 1, 0, DidTake::Failed, ""},
        {"pool search fails", 0, {free1}, "", "find", 1, 1, DidTake::Failed, ""},
        {"free DID unreadable", 0, {free1, held}, "", "find", 1, 2, DidTake::Failed, ""},
        {"every take fails", 0, {free1, free2}, "", "update", 100, 0, DidTake::Failed, ""},
        {"one take fails, the next is taken", 0, {free1, free2}, "", "update", 1, 0, DidTake::Taken, "5551002"},
        {"requested DID unreadable", 2, {free1}, "5551001", "find", 1, 1, DidTake::Failed, ""},
        {"requested DID not written", 2, {free1}, "5551001", "update", 1, 0, DidTake::Failed, ""},
        {"reuse: the room's DIDs unreadable", 3, {free1}, "", "find", 1, 1, DidTake::Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyPool();
        // The config section is cleared too, so Pool's insert of a section with the same _id does
        // not collide with the last row's.
        raw_->Command("corvel", R"({"delete": "config", "deletes": [{"q": {}, "limit": 0}]})");
        Pool(c.pool, c.action);
        // Snapshot taken before the fail point is set, so this search cannot fail.
        const auto before = Holders();
        if (c.failing) Fail(c.failing, c.times, c.skip);
        DidTake outcome = DidTake::Taken;
        const std::string did = AssignGuestDID("101", c.requested, "guestdid", outcome);
        // Turned off before the checks, so Holders' own search is not failed.
        raw_->FailPointOff();
        EXPECT_EQ(did, c.did);
        EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(c.outcome));
        auto after = before;
        if (!did.empty()) after[did] = "101";
        // The store may differ from the snapshot only by the answered DID now being held by 101; a
        // failed row leaves it exactly as it was.
        EXPECT_EQ(Holders(), after);
    }
    DidTake outcome = DidTake::Taken;
    EXPECT_EQ(AssignGuestDID("", "", "guestdid", outcome), "");
    // An empty room is NoneFree, not a failure.
    EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidTake::NoneFree));
    server_->stop();
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid", outcome), "");
    EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidTake::Failed));
}

TEST_F(GuestDIDTest, AnotherSourceTakesOnlyAFreeDid) {
    Pool({R"({"_id": "5551001", "updated": "1", "mailbox": "300"})", R"({"_id": "5551002", "updated": "2", "mailbox": ""})",
          R"({"_id": "5551003", "updated": "3", "mailbox": ""})"});
    DidTake outcome = DidTake::Failed;
    // 5551002 is the oldest free DID; 5551001 is held by 300 and is passed over.
    EXPECT_EQ(FreeGuestDID("101", "guestdid", outcome), "5551002");
    EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidTake::Taken));
    // The room holds one: nothing new.
    EXPECT_EQ(FreeGuestDID("101", "guestdid", outcome), "");
    EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidTake::NoneFree));
    EXPECT_EQ(FreeGuestDID("102", "guestdid", outcome), "5551003");
    // None free: a held DID is never taken.
    EXPECT_EQ(FreeGuestDID("103", "guestdid", outcome), "");
    EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidTake::NoneFree));
    EXPECT_EQ(Holders(), (std::map<std::string, std::string>{{"5551001", "300"}, {"5551002", "101"}, {"5551003", "102"}}));

    // A take the database failed is told from none free.
    MoveGuestDIDs("102", "", "guestdid");
    Fail("update");
    EXPECT_EQ(FreeGuestDID("103", "guestdid", outcome), "");
    raw_->FailPointOff();
    // The free DID was found but its take failed: Failed, and it stays free.
    EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidTake::Failed));
    EXPECT_EQ(MailboxOf("5551003"), Box(""));
    Fail("find", 1, 1);  // the room's DIDs
    EXPECT_EQ(FreeGuestDID("103", "guestdid", outcome), "");
    raw_->FailPointOff();
    EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidTake::Failed));
    // With no fail point left, the same call takes the free DID.
    EXPECT_EQ(FreeGuestDID("103", "guestdid", outcome), "5551003");
}

TEST_F(GuestDIDTest, RoomsRacingForFreeDidsFromAnotherSourceNeverShareOne) {
    raw_->Insert("config", R"({"_id": "guestdid", "action": 0})");
    const struct {
        int freeDids;
        int rooms;
    } cases[] = {{1, 4}, {3, 5}};
    for (const auto& c : cases) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::to_string(c.freeDids) + " free, " + std::to_string(c.rooms) + " rooms, round " +
                         std::to_string(round));
            FreshPool(c.freeDids);
            // A held DID that no room may take.
            raw_->Insert("guestdid", R"({"_id": "5559000", "updated": "0", "mailbox": "300"})");
            std::vector<std::string> answers(c.rooms);
            // Preset to Failed, so every outcome must have been written by its call.
            std::vector<DidTake> outcomes(c.rooms, DidTake::Failed);
            RaceEach(c.rooms, [&](std::size_t i) {
                answers[i] = FreeGuestDID(std::to_string(101 + i), "guestdid", outcomes[i]);
            });
            const std::map<std::string, std::string> holders = Holders();
            std::set<std::string> given;
            for (int i = 0; i < c.rooms; ++i) {
                const std::string room = std::to_string(101 + i);
                if (answers[i].empty()) {
                    // A room that lost the race sees NoneFree, not Failed.
                    EXPECT_EQ(static_cast<int>(outcomes[i]), static_cast<int>(DidTake::NoneFree)) << room;
                    continue;
                }
                EXPECT_EQ(static_cast<int>(outcomes[i]), static_cast<int>(DidTake::Taken)) << room;
                EXPECT_TRUE(given.insert(answers[i]).second) << answers[i] << " given to two rooms";
                // The room that was answered is the one the store shows as holder.
                EXPECT_EQ(holders.at(answers[i]), room) << answers[i];
            }
            // Every free DID went to exactly one room; the held one stayed.
            EXPECT_EQ(given.size(), static_cast<std::size_t>(c.freeDids));
            // The held DID kept its holder.
            EXPECT_EQ(holders.at("5559000"), "300");
        }
    }
}

TEST_F(GuestDIDTest, DidsOutsideTheRecordFormAreReleasedByTheirStoredKey) {
    struct Case {
        const char* name;
        std::string doc;     // held by room 101
        std::string filter;  // finds it again
        const char* listed;  // how the release lists it
        bool released;
    };
    const std::vector<Case> cases = {
        {"plus and digits", R"({"_id": "+15550199", "updated": "1", "mailbox": "101"})", R"({"_id": "+15550199"})",
         "15550199", true},
        {"dashes", R"({"_id": "555-0199", "updated": "1", "mailbox": "101"})", R"({"_id": "555-0199"})", "5550199", true},
        {"no digit", R"({"_id": "TBD", "updated": "1", "mailbox": "101"})", R"({"_id": "TBD"})", "", true},
        {"a 64-bit number", R"({"_id": {"$numberLong": "15550199"}, "updated": "1", "mailbox": "101"})",
         R"({"_id": {"$numberLong": "15550199"}})", "15550199", true},
        {"a 32-bit number", R"({"_id": {"$numberInt": "5550199"}, "updated": "1", "mailbox": "101"})",
         R"({"_id": {"$numberInt": "5550199"}})", "5550199", true},
        {"holder a number", R"({"_id": "5550199", "updated": "1", "mailbox": {"$numberInt": "101"}})",
         R"({"_id": "5550199"})", "5550199", true},
        {"holder in a list", R"({"_id": "5550199", "updated": "1", "mailbox": ["101"]})", R"({"_id": "5550199"})", "",
         false},
        // A number is listed by its own digits, never by the text of a float.
        {"a double", R"({"_id": 15550199.0, "updated": "1", "mailbox": "101"})", R"({"_id": 15550199.0})",
         "15550199", true},
        {"a double held by a double", R"({"_id": 15550199.0, "updated": "1", "mailbox": 101.0})",
         R"({"_id": 15550199.0})", "15550199", true},
        {"a fraction", R"({"_id": 5550199.5, "updated": "1", "mailbox": "101"})", R"({"_id": 5550199.5})", "", true},
        {"an ObjectId", R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4b"}, "updated": "1", "mailbox": "101"})",
         R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4b"}})", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyPool();
        raw_->InsertMany("guestdid", {R"({"_id": "5551001", "updated": "1", "mailbox": "101"})", c.doc,
                                      R"({"_id": "5551002", "updated": "1", "mailbox": "102"})"});
        const std::string stored = raw_->FindOne("guestdid", c.filter);
        DidRelease outcome = DidRelease::Failed;
        // 5551001 comes first and the odd one's digits follow after a comma, or nothing follows
        // when it has none: the "dashes" row expects "5551001,5550199".
        EXPECT_EQ(MoveGuestDIDs("101", "", "guestdid", outcome), std::string("5551001") + (*c.listed ? "," : "") + c.listed);
        // Passed over or released, it is no database failure.
        EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidRelease::Released));
        const std::string after = raw_->FindOne("guestdid", c.filter);
        if (c.released) {
            EXPECT_EQ(dbtest::FieldOf(after, "mailbox"), Box(""));
            // Released DIDs are restamped newer than before.
            EXPECT_GT(dbtest::FieldOf(after, "updated"), dbtest::FieldOf(stored, "updated"));
        } else {
            // A holder stored in a list does not match the room, so the document stays exactly as
            // stored.
            EXPECT_EQ(after, stored);
        }
        // Releasing never deletes or creates documents, and room 102's DID is left alone.
        EXPECT_EQ(raw_->CountAll("guestdid"), 3);
        EXPECT_EQ(MailboxOf("5551002"), Box("102"));
    }
    // A named DID matches by its digits or as stored.
    EmptyPool();
    raw_->InsertMany("guestdid", {R"({"_id": "555-0199", "mailbox": "101"})", R"({"_id": "+15550198", "mailbox": "101"})",
                                  R"({"_id": 15550197.0, "mailbox": "101"})"});
    // A named DID matches by its digits: 5550199 releases the DID stored as "555-0199".
    EXPECT_EQ(MoveGuestDIDs("101", "5550199", "guestdid"), "5550199");
    // Named with a plus, it is answered by its digits alone.
    EXPECT_EQ(MoveGuestDIDs("101", "+15550198", "guestdid"), "15550198");
    EXPECT_EQ(MoveGuestDIDs("101", "15550197", "guestdid"), "15550197");
    // All three were released, so room 101 holds nothing.
    EXPECT_EQ(raw_->FindAll("guestdid", R"({"mailbox": "101"})").size(), 0u);
}

// A room whose DID is stored outside the record form (a number for its key or holder, other
// characters in its key) holds it all the same: another source gives it no second one, and the
// reuse mode answers it by its digits, renewed where it lies, its key and holder as stored.
TEST_F(GuestDIDTest, ARoomHoldingADidStoredAsANumberIsGivenNoSecond) {
    const struct {
        const char* name;
        std::string doc;     // held by room 101
        std::string filter;  // finds it again
        const char* did;     // how the reuse mode answers it
    } cases[] = {
        {"holder a 32-bit number", R"({"_id": "5550199", "updated": "1", "mailbox": {"$numberInt": "101"}})",
         R"({"_id": "5550199"})", "5550199"},
        {"holder a 64-bit number", R"({"_id": "5550199", "updated": "1", "mailbox": {"$numberLong": "101"}})",
         R"({"_id": "5550199"})", "5550199"},
        {"holder a double", R"({"_id": "5550199", "updated": "1", "mailbox": 101.0})", R"({"_id": "5550199"})",
         "5550199"},
        {"key a 64-bit number", R"({"_id": {"$numberLong": "15550199"}, "updated": "1", "mailbox": "101"})",
         R"({"_id": {"$numberLong": "15550199"}})", "15550199"},
        {"key a double", R"({"_id": 15550199.0, "updated": "1", "mailbox": "101"})", R"({"_id": 15550199.0})",
         "15550199"},
        {"key and holder doubles", R"({"_id": 15550199.0, "updated": "1", "mailbox": 101.0})",
         R"({"_id": 15550199.0})", "15550199"},
        {"key with a plus", R"({"_id": "+15550199", "updated": "1", "mailbox": "101"})", R"({"_id": "+15550199"})",
         "15550199"},
    };
    // A free pool DID that must never be taken for a room that already holds one.
    const std::string free = R"({"_id": "5551001", "updated": "0", "mailbox": ""})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Action 0 exercises FreeGuestDID and action 3 exercises AssignGuestDID in reuse mode.
        for (int action : {0, 3}) {
            EmptyPool();
            raw_->Command("corvel", R"({"delete": "config", "deletes": [{"q": {}, "limit": 0}]})");
            Pool({c.doc, free}, action);
            const std::string stored = raw_->FindOne("guestdid", c.filter);
            DidTake outcome = DidTake::Failed;
            if (action == 0) {
                EXPECT_EQ(FreeGuestDID("101", "guestdid", outcome), "");
                EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidTake::NoneFree));
                // The held DID is left exactly as stored.
                EXPECT_EQ(raw_->FindOne("guestdid", c.filter), stored);
            } else {
                EXPECT_EQ(AssignGuestDID("101", "", "guestdid", outcome), c.did);
                EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidTake::Taken));
                const std::string after = raw_->FindOne("guestdid", c.filter);
                // The holder keeps its stored form, number or text.
                EXPECT_EQ(dbtest::FieldOf(after, "mailbox"), dbtest::FieldOf(stored, "mailbox"));
                // The renewal restamps the DID where it lies.
                EXPECT_GT(dbtest::FieldOf(after, "updated"), dbtest::FieldOf(stored, "updated"));
            }
            EXPECT_EQ(MailboxOf("5551001"), Box(""));
            EXPECT_EQ(raw_->CountAll("guestdid"), 2);
        }
    }
    // A renewal the database failed is no answer, and no pool DID is taken in its place.
    EmptyPool();
    raw_->Command("corvel", R"({"delete": "config", "deletes": [{"q": {}, "limit": 0}]})");
    // cases[4] is the DID whose key is a double, held by room 101, in reuse mode.
    Pool({cases[4].doc, free}, 3);
    // Only the renewal's update fails, once.
    Fail("update", 1);
    DidTake outcome = DidTake::Taken;
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid", outcome), "");
    raw_->FailPointOff();
    EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidTake::Failed));
    // The pool DID stays free.
    EXPECT_EQ(MailboxOf("5551001"), Box(""));
}

TEST_F(GuestDIDTest, AReleaseTellsADatabaseFailure) {
    const struct {
        const char* name;
        const char* failing;
        int times;
        const char* released;
    } cases[] = {
        {"search", "find", 1, ""},
        {"every write", "update", 100, ""},
        {"the first write", "update", 1, "5551002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyPool();
        raw_->InsertMany("guestdid", {R"({"_id": "5551001", "mailbox": "101"})", R"({"_id": "5551002", "mailbox": "101"})"});
        Fail(c.failing, c.times);
        DidRelease outcome = DidRelease::Released;
        EXPECT_EQ(MoveGuestDIDs("101", "", "guestdid", outcome), c.released);
        raw_->FailPointOff();
        EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidRelease::Failed));
        // What was not released stays with the room, and a second run releases it.
        EXPECT_FALSE(raw_->FindAll("guestdid", R"({"mailbox": "101"})").empty());
        // With the fail point off, a second run releases what is left.
        MoveGuestDIDs("101", "", "guestdid", outcome);
        EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidRelease::Released));
        EXPECT_TRUE(raw_->FindAll("guestdid", R"({"mailbox": "101"})").empty());
    }
    server_->stop();
    DidRelease outcome = DidRelease::Released;
    // With no server, nothing is released and the outcome is Failed.
    EXPECT_EQ(MoveGuestDIDs("101", "", "guestdid", outcome), "");
    EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(DidRelease::Failed));
}

}  // namespace
