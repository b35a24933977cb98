// The mailbox lookups against the database stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbaccess/mailboxlookups.h"
#include "mailbox_testutil.h"
#include "testsupport/ports.h"

using namespace DBACCESS;
using MAILBOXTEST::MailboxDb;

namespace {

// Copies the set in its iteration order. The checks below expect numeric order, so "99" comes
// before "1000".
std::vector<std::string> List(const MailboxNumberSet& s) { return std::vector<std::string>(s.begin(), s.end()); }

}  // namespace

// The shared data already holds 7101 with room id "7101A" and 200. RoomIdOfMailbox falls back to
// the number itself when no record exists (4040) or the stored room id is empty (7104).
TEST_F(MailboxDb, RoomIdLookups) {
    Insert("mailbox", R"({"_id": "7102", "type": 5, "room": {"roomid": "7102"}})");
    Insert("mailbox", R"({"_id": "7103", "type": 5, "room": {"roomid": "7102"}})");
    Insert("mailbox", R"({"_id": "7104", "type": 5, "room": {"roomid": ""}})");

    struct Case {
        const char* number;
        const char* roomId;
        bool taken;
    };
    // A room id counts as taken when any other mailbox holds it, even if the asking mailbox holds
    // it too. That is why 7102 and 7103, which share "7102", both see it taken.
    for (const Case& c : {Case{"7101", "7101A", false},  // held only by itself
                          Case{"7105", "7101A", true},   // held by another
                          Case{"7101", "NOBODY", false},
                          Case{"7102", "7102", true},    // itself listed first, another after it
                          Case{"7103", "7102", true}})
        EXPECT_EQ(IsRoomIdTakenByOther(c.number, c.roomId, "mailbox"), c.taken) << c.number << " " << c.roomId;

    EXPECT_EQ(RoomIdOfMailbox("7101"), "7101A");
    EXPECT_EQ(RoomIdOfMailbox("4040"), "4040");
    EXPECT_EQ(RoomIdOfMailbox("200"), "200");
    EXPECT_EQ(RoomIdOfMailbox("7104"), "7104");
}

// MailboxTypeOf gives -1 for a missing record, a record without a type, or another collection. A
// non-numeric type "x" reads as 0. TenantIdOfMailbox gives "" for 300, which has a tenant but no
// type, yet "t9" for 301, whose type is only "x".
TEST_F(MailboxDb, TypeAndTenantOfAMailbox) {
    Insert("mailbox", R"({"_id": "300", "tenantid": "t1"})");
    Insert("mailbox", R"({"_id": "301", "type": "x", "tenantid": "t9"})");
    EXPECT_EQ(MailboxTypeOf("7101", "mailbox"), 5);
    EXPECT_EQ(MailboxTypeOf("100", "mailbox"), 1);
    EXPECT_EQ(MailboxTypeOf("4040", "mailbox"), -1);
    EXPECT_EQ(MailboxTypeOf("300", "mailbox"), -1);
    EXPECT_EQ(MailboxTypeOf("301", "mailbox"), 0);
    EXPECT_EQ(MailboxTypeOf("7101", "elsewhere"), -1);

    EXPECT_EQ(TenantIdOfMailbox("7101", "mailbox"), "t1");
    EXPECT_EQ(TenantIdOfMailbox("100", "mailbox"), "t2");
    EXPECT_EQ(TenantIdOfMailbox("300", "mailbox"), "") << "no type";
    EXPECT_EQ(TenantIdOfMailbox("301", "mailbox"), "t9");
    EXPECT_EQ(TenantIdOfMailbox("4040", "mailbox"), "");
}

// Results come in numeric order. An assign_how of 1 or true counts, but 2 does not, so 30 is left
// out. First names match lc_first in any case but whole only, so "ann" finds nothing. List names
// other than extension and mwi, such as "pager" or "$where", give empty results.
TEST_F(MailboxDb, SetLookupsInNumericOrder) {
    Insert("mailbox", R"({"_id": "99", "type": 5, "assign_how": 1, "name": {"lc_first": "anna"}})");
    Insert("mailbox", R"({"_id": "1000", "type": 5, "assign_how": true, "name": {"lc_first": "annabel"}})");
    Insert("mailbox", R"({"_id": "30", "type": 0, "assign_how": 2, "name": {"lc_first": "anna"},
                          "mwi": [{"definition": "7191", "pos": 0}]})");

    EXPECT_EQ(List(ListGuestMailboxes("mailbox")), (std::vector<std::string>{"99", "1000", "7101"}));
    EXPECT_EQ(List(FindMailboxesWithFlag("assign_how", "mailbox")), (std::vector<std::string>{"99", "200"}));
    EXPECT_EQ(List(FindMailboxesByFirstName("ANNA", "mailbox")), (std::vector<std::string>{"30", "99", "7101"}));
    EXPECT_TRUE(FindMailboxesByFirstName("ann", "mailbox").empty());

    EXPECT_EQ(List(FindMailboxesByAddress("7191", "extension", "mailbox")), (std::vector<std::string>{"7101"}));
    EXPECT_EQ(List(FindMailboxesByAddress("7191", "mwi", "mailbox")), (std::vector<std::string>{"30"}));
    EXPECT_TRUE(FindMailboxesByAddress("7191", "pager", "mailbox").empty());
    EXPECT_TRUE(FindMailboxesByAddress("7191", "$where", "mailbox").empty());
}

// With 16000 matching records, each lookup must collect every one of them, not only a first
// portion.
TEST_F(MailboxDb, LookupsFindAllOfALargeCollection) {
    std::string docs;
    for (int i = 0; i < 16000; ++i) {
        Insert("bulk", "{\"_id\": \"" + std::to_string(i) + "\", \"type\": 5, \"extension\": [{\"definition\": \"1\"}]}");
    }
    EXPECT_EQ(ListGuestMailboxes("bulk").size(), 16000u);
    EXPECT_EQ(FindMailboxesByAddress("1", "extension", "bulk").size(), 16000u);
}

// Points the MongoDB setting at a free local port where nothing listens. Each lookup then gives
// its not-found value: false, the number itself, -1, an empty set or an empty tenant.
TEST_F(MailboxDb, LookupsWithoutServerGiveNotFound) {
    registry.setStandIn("MongoDB", "127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort()));
    EXPECT_FALSE(IsRoomIdTakenByOther("1", "7101A", "mailbox"));
    EXPECT_EQ(RoomIdOfMailbox("7101"), "7101");
    EXPECT_EQ(MailboxTypeOf("7101", "mailbox"), -1);
    EXPECT_TRUE(ListGuestMailboxes("mailbox").empty());
    EXPECT_TRUE(FindMailboxesByAddress("7191", "extension", "mailbox").empty());
    EXPECT_EQ(TenantIdOfMailbox("7101", "mailbox"), "");
}
