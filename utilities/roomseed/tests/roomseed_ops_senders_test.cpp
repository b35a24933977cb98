// The command senders: the requests they build, tag by tag in order, and what the commands make
// of them in the database and at the room's hospitality server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dbaccess/mongodbaccess.h"
#include "foundation/helpers.h"
#include "libhostel/eventapi.h"
#include "roomseed_ops_support.h"
#include "sender_requests.h"
#include "senders.h"

namespace {

using ROOMSEEDTEST::Hotel;
using TESTSUPPORT::HotelTestbed;

// Every tag as "tag:kind=value" in message order; an empty text shows as "tag:5=" with size 0.
std::vector<std::string> Tags(const PLUTIL::TagMessage& m) {
    std::vector<std::string> out;
    for (const auto& entry : m.GetTags()) {
        const PLUTIL::TagValue& v = entry.second;
        // An empty string tag gets "(empty)" after the "=", for example "4027:5=(empty)", so it
        // cannot be confused with a missing value.
        out.push_back(std::to_string(v.GetTag()) + ":" + std::to_string(v.GetKind()) + "=" + v.AsString("") +
                      (v.GetKind() == PLUTIL::TVK_STRING && v.GetSize() == 0 ? "(empty)" : ""));
    }
    return out;
}

std::string DaysFromToday(int days) {
    // 864000000000 is one day in 100-nanosecond ticks (86,400 s × 10,000,000). The result is
    // formatted as YYYYMMDD so that dates compare as text.
    return PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime() + static_cast<PLUTIL::FileTime>(days) * 864000000000ULL,
                                  "%Y%m%d");
}

TEST(RoomseedSenderRequests, EachRequestCarriesItsTagsOfItsKindsInOrder) {
    struct Case {
        const char* name;
        PLUTIL::TagMessage message;
        int32_t type;
        std::vector<std::string> tags;
    };
    ROOMSEED::CheckInRequest plain;
    plain.room = "1203";
    plain.lastName = "Lee";
    plain.textCount = 2;
    plain.language = 102;
    // The check-out cases show that blanks around the sponsor are trimmed, that an empty second
    // guest repeats the sponsor in both 4031 tags, and that an all-blank sponsor leaves a single
    // empty 4031.
    const std::vector<Case> cases = {
        {"check-in without extras", ROOMSEED::BuildCheckIn(plain), 0,
         {"4002:5=RoomSeed", "4027:5=(empty)", "4040:1=102", "4041:5=Lee", "4046:5=1203", "4081:4=10", "4087:1=2",
          "4103:1=0"}},
        {"do-not-disturb", ROOMSEED::BuildDndOn("1203"), 2035,
         {"4002:5=RoomSeed", "4046:5=1203", "4061:1=1", "4081:4=10"}},
        {"check-out, blanks around the sponsor", ROOMSEED::BuildCheckOut("1202", " G1 ", ""), 2002,
         {"4002:5=RoomSeed", "4031:5=G1", "4031:5=G1", "4046:5=1202", "4081:4=10"}},
        {"check-out of a named guest", ROOMSEED::BuildCheckOut("1202", "G1", "G9"), 2002,
         {"4002:5=RoomSeed", "4031:5=G1", "4031:5=G9", "4046:5=1202", "4081:4=10"}},
        {"check-out without a sponsor", ROOMSEED::BuildCheckOut("1201", "  ", ""), 2002,
         {"4002:5=RoomSeed", "4031:5=(empty)", "4046:5=1201", "4081:4=10"}},
        {"maid status", ROOMSEED::BuildMaidStatus("1201", 4), 2035,
         {"4002:5=RoomSeed", "4044:1=4", "4046:5=1201", "4081:4=10"}},
        {"text count", ROOMSEED::BuildTextCount("1201", 2), 2035,
         {"4002:5=RoomSeed", "4046:5=1201", "4081:4=10", "4087:1=2"}},
        {"wake-up cancel", ROOMSEED::BuildWakeupCancel("1202", "203003100800"), 2057,
         {"4002:5=RoomSeed", "4032:5=203003100800", "4046:5=1202", "4081:4=10"}},
        {"wake-up set", ROOMSEED::BuildWakeupSet("1202", true, "Ann Lee", "203003100815"), 2056,
         {"4002:5=Ann Lee", "4014:5=20300310", "4046:5=1202", "4070:1=1", "4081:2=10", "4089:5=0815"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message.GetMessageType(), c.type);
        EXPECT_EQ(Tags(c.message), c.tags);
    }
    // The text forms go out with the tags in that order.
    PLUTIL::TagTextMessage cancel = ROOMSEED::BuildWakeupCancel("1202", "203003100800");
    // The text form starts with "?id=" and the message type, lists the tags in the same order and
    // ends with CRLF.
    EXPECT_STREQ(cancel.SerializeText(), "?id=2057&4002=RoomSeed&4032=203003100800&4046=1202&4081=10\r\n");
}

TEST(RoomseedSenderRequests, CheckInExtrasDrawTheirDatesAndGuestIds) {
    // Forty seeds exercise the random dates and ids across many draws.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        ROOMSEED::CheckInRequest in;
        in.room = "1203";
        in.group = "Flight 101";
        in.setGuestId = true;
        in.setArrivalDate = true;
        in.setDepartureDate = true;
        const PLUTIL::TagTextMessage both = ROOMSEED::BuildCheckIn(in);
        EXPECT_EQ(both.GetTag(4029).AsString(""), "Flight 101");
        const std::string guest = both.GetTag(4031).AsString("");
        EXPECT_EQ(guest.size(), 11u) << guest;  // day, hour, minute, second, milliseconds
        EXPECT_EQ(guest.find_first_not_of("0123456789"), std::string::npos) << guest;
        EXPECT_EQ(both.GetTag(4079).AsInt(), 1u);
        const std::string arrival = both.GetTag(4004).AsString("");
        const std::string departure = both.GetTag(4016).AsString("");
        // With both dates set, arrival falls 1 to 5 days ahead and departure 5 to 10 days ahead.
        // As YYYYMMDD text, ordinary string comparison checks the range.
        EXPECT_TRUE(arrival >= DaysFromToday(1) && arrival <= DaysFromToday(5)) << arrival;
        EXPECT_TRUE(departure >= DaysFromToday(5) && departure <= DaysFromToday(10)) << departure;

        in.setArrivalDate = false;
        in.setGuestId = false;
        in.group.clear();
        const PLUTIL::TagTextMessage alone = ROOMSEED::BuildCheckIn(in);
        // With only the departure set, it is drawn in the 1-to-5-day window instead. No arrival,
        // group or guest id tag is added.
        const std::string only = alone.GetTag(4016).AsString("");
        EXPECT_TRUE(only >= DaysFromToday(1) && only <= DaysFromToday(5)) << only;
        EXPECT_EQ(alone.GetTags().count(4004), 0u);
        EXPECT_EQ(alone.GetTags().count(4029), 0u);
        EXPECT_EQ(alone.GetTags().count(4031), 0u);
    }
    // Back to back, the ids still differ.
    ROOMSEED::CheckInRequest in;
    in.setGuestId = true;
    EXPECT_NE(ROOMSEED::BuildCheckIn(in).GetTag(4031).AsString(""), ROOMSEED::BuildCheckIn(in).GetTag(4031).AsString(""));
}

class RoomseedSenders : public ::testing::Test {
protected:
    // Each test gets its own Hotel, so activity reports and room fields start fresh.
    Hotel hotel;
    HotelTestbed& bed = hotel.bed;
};

TEST_F(RoomseedSenders, CheckInFillsTheRoomAndSwitchesDndOn) {
    std::string failure;
    ASSERT_TRUE(ROOMSEED::SendCheckIn("1203", "Ann", "Lee", true, true, false, false, 1, "", false, 0, failure))
        << failure;
    EXPECT_TRUE(failure.empty());
    // The room is filled, and callblocking true shows that do-not-disturb was switched on after
    // the check-in.
    EXPECT_EQ(hotel.Field("1203", "room.occupied"), "true");
    EXPECT_EQ(hotel.Field("1203", "room.vip"), "true");
    EXPECT_EQ(hotel.Field("1203", "room.textcount"), "1");
    EXPECT_EQ(hotel.Field("1203", "name.last_display"), "Lee");
    EXPECT_EQ(hotel.Field("1203", "callblocking"), "true");
    // Check-in, then the do-not-disturb update, each reported as RoomSeed.
    const auto reports = bed.stored("reportmbactivity");
    // Activity 21 is the check-in and activity 23 the do-not-disturb update that follows it. The
    // update is attributed to RoomSeed.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "activity"), "21");
    EXPECT_EQ(HotelTestbed::fieldText(reports[1], "activity"), "23");
    EXPECT_EQ(HotelTestbed::fieldText(reports[1], "username"), "RoomSeed");
    std::string json;
    ASSERT_TRUE(bed.collector().waitForEvent(1077, PELMORA::HOSTEL::EVENT_CHECK_IN, json));
    // The check-in event carries source "testapp" and actor "RoomSeed".
    EXPECT_NE(json.find(R"("source":"testapp")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("actor":"RoomSeed")"), std::string::npos) << json;
}

TEST_F(RoomseedSenders, ACheckInThatIsRefusedOrFailsRunsNothingMore) {
    // The ordinary mailbox 1000 is no room: no command runs.
    std::string failure;
    EXPECT_FALSE(ROOMSEED::SendCheckIn("1000", "Ann", "Lee", false, true, false, false, 0, "", false, 0, failure));
    EXPECT_FALSE(failure.empty());
    // The form without the failure argument refuses just the same.
    EXPECT_FALSE(ROOMSEED::SendCheckIn("1000", "Ann", "Lee", false, true, false, false, 0, "", false, 0));
    EXPECT_TRUE(bed.stored("reportmbactivity").empty());

    // The room cannot be written: the check-in fails and no do-not-disturb update follows.
    DBACCESS::MongoConnection raw(bed.mongo().address());
    // MongoDB's failCommand fail point makes the next two update commands fail with code 11600. It
    // is switched off straight after, so later steps are not affected.
    raw.Command("admin", *HotelTestbed::document(R"({"configureFailPoint": "failCommand", "mode": {"times": 2},)"
                                                 R"( "data": {"failCommands": ["update"], "errorCode": 11600}})"));
    EXPECT_FALSE(ROOMSEED::SendCheckIn("1201", "Ann", "Lee", false, true, false, false, 0, "", false, 0, failure));
    raw.Command("admin", *HotelTestbed::document(R"({"configureFailPoint": "failCommand", "mode": "off"})"));
    EXPECT_EQ(failure, "Database error");
    EXPECT_TRUE(bed.stored("reportmbactivity", R"({"activity": 23})").empty());
    // "<missing>" means the field was never written, so no do-not-disturb update followed the
    // failed check-in.
    EXPECT_EQ(hotel.Field("1201", "callblocking"), "<missing>");
}

TEST_F(RoomseedSenders, CheckOutTakesTheGuestTheRoomNames) {
    std::string failure;
    ASSERT_TRUE(ROOMSEED::SendCheckOut("1202", "", failure)) << failure;
    EXPECT_EQ(hotel.Field("1202", "room.occupied"), "false");
    EXPECT_EQ(bed.stored("reportmbactivity", R"({"activity": 22, "result": 0, "mailbox": "1202"})").size(), 1u);
    ASSERT_TRUE(bed.hostel(1).waitForLines(1));
    // The room's hospitality server receives the check-out as one text line.
    EXPECT_EQ(bed.hostel(1).lines()[0], "?id=2901&4001=2002&4046=1202\r\n");

    // A mailbox that is no room is left alone, and that is no failure.
    EXPECT_TRUE(ROOMSEED::SendCheckOut("1000", "", failure));
    EXPECT_TRUE(failure.empty());
    EXPECT_EQ(bed.stored("reportmbactivity", R"({"mailbox": "1000"})").size(), 0u);
}

TEST_F(RoomseedSenders, MaidStatusAndTextCountReachTheRoom) {
    std::string failure;
    ASSERT_TRUE(ROOMSEED::SendMaidStatus("1201", 4, failure)) << failure;
    ASSERT_TRUE(ROOMSEED::SetTextMessageCount("1201", 2, failure)) << failure;
    EXPECT_EQ(hotel.Field("1201", "room.status"), "4");
    EXPECT_EQ(hotel.Field("1201", "room.textcount"), "2");
    // A room that does not exist: the command's own answer is the failure.
    EXPECT_FALSE(ROOMSEED::SendMaidStatus("9999", 4, failure));
    EXPECT_EQ(failure, "Invalid room number");
}

}  // namespace
