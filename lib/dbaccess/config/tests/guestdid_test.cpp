// Guest DIDs: the assignment modes, binding and release.
#include <gtest/gtest.h>

#include <string>

#include "config_testutil.h"
#include "dbaccess/guestdid.h"

namespace {

using DBACCESS::AssignGuestDID;
using DBACCESS::MoveGuestDIDs;
using DBACCESS::SetGuestDID;

class GuestDIDTest : public dbtest::ServerTest {
protected:
    void Pool(const std::vector<std::string>& docs, int action = 0) {
        raw_->InsertMany("guestdid", docs);
        raw_->Insert("config", "{\"_id\": \"guestdid\", \"action\": " + std::to_string(action) + "}");
    }
    std::string MailboxOf(const std::string& did) {
        return dbtest::FieldOf(raw_->FindOne("guestdid", "{\"_id\": \"" + did + "\"}"), "mailbox");
    }
    static std::string Box(const std::string& m) { return "{ \"v\" : \"" + m + "\" }"; }
    std::string UpdatedOf(const std::string& did) {
        DBACCESS::GuestDIDDB r(did);
        return r.updated.value;
    }
};

TEST_F(GuestDIDTest, PoolTakesFreeDidsOldestFirst) {
    Pool({R"({"_id": "5551002", "updated": "20260101110000000", "mailbox": "", "active": true, "action": 0})",
          R"({"_id": "5551001", "updated": "20260101100000000", "mailbox": "", "active": true, "action": 0})",
          R"({"_id": "5551003", "updated": "20260101120000000", "mailbox": "", "active": true, "action": 0})"});
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid"), "5551001");
    EXPECT_EQ(MailboxOf("5551001"), Box("101"));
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
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid"), "5551002");
    EXPECT_EQ(AssignGuestDID("102", "", "guestdid"), "5551001");
    EXPECT_EQ(dbtest::FieldOf(raw_->FindOne("guestdid", R"({"_id": "5551009"})"), "mailbox"), "");
    // Undeclared keys stay as stored; only the four keys are written.
    const std::string doc = raw_->FindOne("guestdid", R"({"_id": "5551002"})");
    EXPECT_EQ(dbtest::FieldOf(doc, "note"), R"({ "v" : "kept" })");
    EXPECT_EQ(dbtest::NamesOf(doc), (std::vector<std::string>{"_id", "mailbox", "note", "action", "active", "updated"}));
}

TEST_F(GuestDIDTest, ARefusedWriteFallsThroughToTheNextCandidate) {
    Pool({R"({"_id": "5551001", "updated": "20260101100000000", "mailbox": ""})",
          R"({"_id": "5551002", "updated": "20260101110000000", "mailbox": ""})"});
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
    EXPECT_EQ(AssignGuestDID("102", "", "guestdid"), "");
    EXPECT_EQ(MailboxOf("5551001"), Box("101"));
    EXPECT_EQ(MailboxOf("5551002"), Box(""));
    EXPECT_EQ(AssignGuestDID("102", "", "guestdid"), "5551002");
    EXPECT_EQ(MailboxOf("5551001"), Box("101"));
}

TEST_F(GuestDIDTest, RequestedDidOnly) {
    Pool({R"({"_id": "5551001", "updated": "1", "mailbox": ""})", R"({"_id": "5551002", "updated": "2", "mailbox": "200"})"},
         2);
    const struct {
        const char* requested;
        const char* result;
    } cases[] = {{"", ""}, {"5551002", ""}, {"5559999", ""}, {"5551001", "5551001"}};
    for (const auto& c : cases) EXPECT_EQ(AssignGuestDID("101", c.requested, "guestdid"), c.result) << c.requested;
    EXPECT_EQ(MailboxOf("5551002"), Box("200"));
    EXPECT_EQ(raw_->CountAll("guestdid"), 2);
    EXPECT_EQ(AssignGuestDID("", "5551001", "guestdid"), "");
}

TEST_F(GuestDIDTest, ReuseTheRoomsDid) {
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
    EXPECT_EQ(dbtest::FieldOf(doc, "action"), R"({ "v" : { "$numberInt" : "4" } })");
    EXPECT_EQ(dbtest::FieldOf(doc, "active"), R"({ "v" : false })");

    EXPECT_EQ(SetGuestDID("101", "555-2000"), 0);
    doc = raw_->FindOne("guestdid", R"({"_id": "5552000"})");
    EXPECT_EQ(dbtest::FieldOf(doc, "mailbox"), Box("101"));
    EXPECT_EQ(dbtest::FieldOf(doc, "action"), R"({ "v" : { "$numberInt" : "0" } })");
    EXPECT_EQ(dbtest::FieldOf(doc, "active"), R"({ "v" : true })");

    EXPECT_EQ(SetGuestDID("101", "none"), -50);
    EXPECT_EQ(SetGuestDID("", "5551001"), 3);
    EXPECT_EQ(SetGuestDID("101", ""), 3);
    EXPECT_EQ(raw_->CountAll("guestdid"), 2);
}

TEST_F(GuestDIDTest, MoveGuestDids) {
    Pool({R"({"_id": "5551001", "updated": "1", "mailbox": "101"})", R"({"_id": "5551002", "updated": "2", "mailbox": "101"})",
          R"({"_id": "5551003", "updated": "3", "mailbox": ""})"});
    EXPECT_EQ(MoveGuestDIDs("101", "5551002", "guestdid"), "5551002");
    EXPECT_EQ(MailboxOf("5551001"), Box("101"));
    EXPECT_EQ(MoveGuestDIDs("101", "", "guestdid"), "5551001");
    EXPECT_EQ(MoveGuestDIDs("101", "", "guestdid"), "");
    EXPECT_EQ(MoveGuestDIDs("", "", "guestdid"), "");
    EXPECT_EQ(UpdatedOf("5551003"), "3");

    SetGuestDID("102", "5551001");
    SetGuestDID("102", "5551003");
    EXPECT_EQ(MoveGuestDIDs("102", "", "guestdid"), "5551001,5551003");
}

TEST_F(GuestDIDTest, NoDatabase) {
    server_->stop();
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid"), "");
    EXPECT_EQ(SetGuestDID("101", "5551001"), -50);
    EXPECT_EQ(MoveGuestDIDs("101", "", "guestdid"), "");
}

TEST_F(GuestDIDTest, ALostConnectionDuringTheSearchAssignsNothing) {
    Pool({R"({"_id": "5551001", "updated": "1", "mailbox": ""})"});
    // The section read and the search, each tried twice by the driver.
    raw_->CloseConnectionOn("find", 4);
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid"), "");
    EXPECT_EQ(MailboxOf("5551001"), Box(""));
    EXPECT_EQ(AssignGuestDID("101", "", "guestdid"), "5551001");
}

}  // namespace
