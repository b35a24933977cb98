/*
 * Tests GuestDB against guest documents loaded from guest_fixtures.json: a record is written, read
 * back by id, checked in, deleted, and listed by room through ListGuestIds and ListGuests. Stored
 * documents are checked through raw_ queries, not through GuestDB, so the stored layout is
 * verified apart from the reader. Ids keep only their digits before any lookup. A refused id or a
 * down server leaves a loaded record untouched.
 */
#include "dbaccess/guestdb.h"

#include <string>
#include <vector>

#include "tasks_testutil.h"

using namespace DBACCESS;
using namespace ACTIVITYTEST;

namespace {

class GuestDBTest : public ActivityDbTest {
protected:
    // The tests rely on this fixture holding only guests 9, 10, 55 and 100, as the count of 4
    // after rewriting guest 10 shows.
    std::vector<std::string> Fixtures() const override { return {"guest_fixtures.json"}; }
    // Builds the _id filter by plain concatenation, so id must hold no quote; an empty result
    // means no such document.
    std::string Stored(const std::string& id) { return raw_->FindOne("guest", "{\"_id\": \"" + id + "\"}"); }
};

// Gives a fully set guest that is not yet stored, so Write has to create it.
GuestDB NewGuest(const std::string& id) {
    GuestDB g;
    g.guestid = id;
    g.mailbox = "7105";
    g.name.first_display = "Lena";
    g.name.last_display = "Okafor";
    g.name.title = "Ms";
    g.language.Set(3, true);
    g.vip.Set(true, true);
    g.group = "CONF26";
    g.arrivaldate = "20260301";
    g.departuredate = "20260305";
    return g;
}

}  // namespace

TEST_F(GuestDBTest, ANewGuestIsStoredWithTheDeclaredLayoutAndReadBack) {
    GuestDB guest = NewGuest("4711");
    // A guest never checked in gets result 0 and a 17-character checkedin stamp, which Write then
    // stores.
    EXPECT_EQ(guest.SetCheckedIn(), 0);
    std::string error;
    ASSERT_EQ(guest.Write(error), 0) << error;

    const std::string doc = Stored("4711");
    ASSERT_NE(doc, "");
    // An upsert stores new fields in name order, whatever the order of "$set".
    EXPECT_EQ(dbtest::NamesOf(doc),
              (std::vector<std::string>{"_id", "arrivaldate", "checkedin", "checkedout", "created", "departuredate",
                                        "group", "language", "mailbox", "name", "updated", "vip"}));
    EXPECT_EQ(dbtest::FieldOf(doc, "language"), Int(3));
    EXPECT_EQ(dbtest::FieldOf(doc, "vip"), Bool(true));
    EXPECT_EQ(dbtest::FieldOf(doc, "name.lc_last"), Str("okafor"));
    EXPECT_EQ(TextOf(doc, "updated").size(), 17u);
    EXPECT_EQ(TextOf(doc, "checkedin").size(), 17u);

    GuestDB back;
    ASSERT_EQ(back.Read("4711", error), 0) << error;
    EXPECT_EQ(back.mailbox.value, "7105");
    EXPECT_EQ(back.name.first_display.value, "Lena");
    EXPECT_EQ(back.name.title.value, "Ms");
    EXPECT_EQ(back.language.value, 3);
    EXPECT_TRUE(back.vip.value);
    EXPECT_EQ(back.group.value, "CONF26");
    EXPECT_EQ(back.departuredate.value, "20260305");
    // The read-back stamp equals the in-memory one, so Write stores the stamp SetCheckedIn made
    // rather than taking a new one.
    EXPECT_EQ(back.checkedin.value, guest.checkedin.value);

    // The id loaded from the document cannot be changed by assignment.
    back.guestid = "999";
    EXPECT_EQ(back.guestid.value, "4711");
}

TEST_F(GuestDBTest, RewritingKeepsUpdatedAndTheUndeclaredFields) {
    // The id constructor reads the fixture guest, which is where Moreno and language 2 come from.
    GuestDB guest("10");
    ASSERT_EQ(guest.guestid.value, "10");
    EXPECT_EQ(guest.name.last_display.value, "Moreno");
    EXPECT_EQ(guest.language.value, 2);
    guest.group = "SOLO";
    std::string error;
    ASSERT_EQ(guest.Write(error), 0) << error;
    const std::string first = Stored("10");
    const std::string updated = TextOf(first, "updated");
    EXPECT_EQ(updated.size(), 17u);
    // loyalty is not a GuestDB field yet survives the write, so Write updates only the declared
    // fields and does not replace the document.
    EXPECT_EQ(dbtest::FieldOf(first, "loyalty"), Str("gold"));
    EXPECT_EQ(dbtest::FieldOf(first, "group"), Str("SOLO"));

    guest.vip.Set(false, true);
    ASSERT_EQ(guest.Write(error), 0) << error;
    const std::string second = Stored("10");
    // A second Write of the same object keeps the updated stamp from the first, so only vip
    // changes.
    EXPECT_EQ(TextOf(second, "updated"), updated);
    EXPECT_EQ(dbtest::FieldOf(second, "vip"), Bool(false));
    // Rewriting updated guest 10 in place and added no document.
    EXPECT_EQ(raw_->CountAll("guest"), 4);
}

TEST_F(GuestDBTest, AnIdWithLettersIsStoredAndFoundByItsDigits) {
    // Assignment keeps only the digits, so "G-12a34" becomes "1234".
    GuestDB guest = NewGuest("G-12a34");
    EXPECT_EQ(guest.guestid.value, "1234");
    std::string error;
    ASSERT_EQ(guest.Write(error), 0) << error;
    EXPECT_NE(Stored("1234"), "");

    // The constructor applies the same reduction before reading, so it finds the record stored
    // under "1234".
    GuestDB byRawId("G-12a34");
    EXPECT_EQ(byRawId.guestid.value, "1234");
    EXPECT_EQ(byRawId.mailbox.value, "7105");
    ASSERT_EQ(byRawId.Delete(error), 0) << error;
    EXPECT_EQ(Stored("1234"), "");
}

TEST_F(GuestDBTest, CheckInStampsOnce) {
    GuestDB guest("9");
    guest.checkedout = "20260302100000000";
    // With checkedin already set, the result is 2 and neither checkedin nor the locally set
    // checkedout is changed.
    EXPECT_EQ(guest.SetCheckedIn(), 2);  // already checked in
    EXPECT_EQ(guest.checkedin.value, "20260301120500000");
    EXPECT_EQ(guest.checkedout.value, "20260302100000000");

    GuestDB fresh = NewGuest("77");
    fresh.checkedout = "20260302100000000";
    // A first check-in also clears checkedout.
    EXPECT_EQ(fresh.SetCheckedIn(), 0);
    EXPECT_EQ(fresh.checkedin.value.size(), 17u);
    EXPECT_EQ(fresh.checkedout.value, "");
}

TEST_F(GuestDBTest, ReadOutcomes) {
    struct Case {
        const char* id;
        int result;
    };
    // "100" is a fixture guest, "404" is not stored, and "" and "abc" both have no digits, so they
    // get the same -50 result.
    const Case cases[] = {{"100", 0}, {"404", -47}, {"", -50}, {"abc", -50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        GuestDB guest("10");  // a loaded record: a refused read leaves it, a missed one clears it
        std::string error = "stale";
        EXPECT_EQ(guest.Read(c.id, error), c.result);
        // Every outcome clears the error text, failures included.
        EXPECT_EQ(error, "");
        if (c.result == -47) {
            EXPECT_EQ(guest.group.value, "");
        }
        if (c.result == -50) {
            EXPECT_EQ(guest.guestid.value, "10");
        }
    }
}

TEST_F(GuestDBTest, GuestsOfARoomListInNumericOrder) {
    // Order is numeric: "9" before "10" before "100", where plain string order would put "9" last.
    const GuestIdSet ids = ListGuestIds("7101", "guest");
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.end()), (std::vector<std::string>{"9", "10", "100"}));
    EXPECT_TRUE(ListGuestIds("7199", "guest").empty());

    const GuestMap guests = ListGuests("7101", "guest");
    ASSERT_EQ(guests.size(), 3u);
    EXPECT_EQ(guests.begin()->first, "9");
    EXPECT_EQ(guests.at("10").name.first_display.value, "Ada");
    EXPECT_EQ(guests.at("9").checkedin.value, "20260301120500000");
}

TEST_F(GuestDBTest, DeleteRemovesTheGuestAndNeedsAnId) {
    GuestDB guest("55");
    std::string error;
    // Room 7102 lists nothing afterwards, so guest 55 was its only guest.
    ASSERT_EQ(guest.Delete(error), 0) << error;
    EXPECT_EQ(Stored("55"), "");
    EXPECT_TRUE(ListGuests("7102", "guest").empty());

    GuestDB empty;
    // A record with no id cannot be deleted: result 3 and "Invalid type".
    EXPECT_EQ(empty.Delete(error), 3);
    EXPECT_EQ(error, "Invalid type");
}

TEST_F(GuestDBTest, AServerErrorFailsTheWrite) {
    GuestDB guest = NewGuest("4712");
    // Only the update command is made to fail, so Write returns -46 with a message and creates no
    // document.
    raw_->FailCommandWith("update", 91, 1);
    std::string error;
    EXPECT_EQ(guest.Write(error), -46);
    EXPECT_NE(error, "");
    EXPECT_EQ(Stored("4712"), "");
}

TEST_F(GuestDBTest, WithTheServerDownNothingIsReadOrWritten) {
    // With the server down, Write returns -50, clears error and sets no updated stamp. Read leaves
    // fields as they were, Delete reports "Invalid type" even though an id is set, and both lists
    // are empty.
    ServerDown();
    GuestDB guest = NewGuest("4713");
    std::string error = "stale";
    EXPECT_EQ(guest.Write(error), -50);
    EXPECT_EQ(error, "");
    EXPECT_EQ(guest.updated.value, "");
    EXPECT_EQ(guest.Read("4713", error), -50);
    EXPECT_EQ(guest.mailbox.value, "7105");  // unchanged
    EXPECT_EQ(guest.Delete(error), 3);
    EXPECT_EQ(error, "Invalid type");
    EXPECT_TRUE(ListGuestIds("7101", "guest").empty());
    EXPECT_TRUE(ListGuests("7101", "guest").empty());
}
