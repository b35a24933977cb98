// The JSON text of request events against the hotel test bed: byte-exact per kind, with the
// time stamp checked for its form and then set aside.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tagmessage.h"
#include "libhostel/eventapi.h"
#include "testsupport/hotel_testbed.h"

namespace {

using PELMORA::HOSTEL::EventAPI;

// kind is the event number handed to TagMessageToJSON. Each tag is set as a string, and json is
// the exact expected text.
struct EventCase {
    const char* name;
    int32_t kind;
    std::vector<std::pair<int32_t, std::string>> tags;
    std::string json;  // with "TS" for the time stamp
};

// The text with the time stamp replaced by "TS"; fails the test when it is missing or malformed.
std::string WithoutTimestamp(const std::string& json) {
    // The stamp must carry seconds and end in either a ±hh:mm offset or Z; any other form fails
    // the search.
    static const std::regex stamp(R"re("timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d([+-]\d\d:\d\d|Z)")re");
    std::smatch m;
    // EXPECT rather than ASSERT, so the caller still compares the rest of the text after a bad
    // stamp.
    EXPECT_TRUE(std::regex_search(json, m, stamp)) << json;
    // regex_replace replaces every match, so a second well-formed stamp would also become "TS".
    return std::regex_replace(json, stamp, R"("timestamp":"TS")");
}

class RequestEvent : public ::testing::Test {
protected:
    // No hospitality servers and no activity sender are started; only the database and the trace
    // take part in building the JSON.
    TESTSUPPORT::HotelTestbed bed{[] {
        TESTSUPPORT::HotelTestbed::Options o;
        o.hostelServers = {};
        o.activitySender = false;
        return o;
    }()};

    // Every tag is set as a string; number tags are covered by their own test.
    static PLUTIL::TagMessage Request(const std::vector<std::pair<int32_t, std::string>>& tags) {
        PLUTIL::TagMessage request(2001);
        for (const auto& t : tags) request.SetString(t.first, t.second);
        return request;
    }
};

TEST_F(RequestEvent, EachKindWritesItsKeysInAscendingOrder) {
    // Room 1203 is written as "1203A" through its stored room id, while 1202 and the unknown 9999
    // repeat the mailbox. Language tag 4040 resolves by code or id, and an unknown code gives "".
    // A source without a name drops the "source" key, and the kind decides which keys appear.
    const std::vector<EventCase> cases = {
        {"check-in of a room with a room id, no source", 9, {{4046, "1203"}},
         R"({"event":9,"isforsync":false,"mailbox":"1203","room":"1203A","source":"guest","timestamp":"TS"})"},
        {"check-in with every guest key, an actor and a passcode", 9,
         {{4046, "1201"}, {4081, "10"}, {4002, "qa/desk"}, {4031, "G77"}, {4027, "Zoë"}, {4041, "Øster \"Q\""},
          {4091, "Mr"}, {4040, "102"}, {4004, "20260310"}, {4016, "20260312"}, {4029, "tour"}, {4103, "1"},
          {4079, "0"}, {4085, "Y"}, {4060, "8642"}},
         R"({"actor":"qa\/desk","arrivaldate":"20260310","departuredate":"20260312","event":9,"firstname":"Zoë",)"
         R"("group":"tour","guestid":"G77","isforsync":true,"language":"Francais","lastname":"Øster \"Q\"",)"
         R"("mailbox":"1201","room":"1201","share":"0","source":"testapp","timestamp":"TS","title":"Mr","vip":"1"})"},
        {"check-in from a PMS: a language code", 9, {{4046, "1201"}, {4081, "5"}, {4040, "FR"}},
         R"({"event":9,"isforsync":false,"language":"Francais","mailbox":"1201","room":"1201","source":"pms","timestamp":"TS"})"},
        {"PMS request of a move: a language id", 9, {{4046, "1201"}, {4081, "5"}, {4052, "1"}, {4040, "101"}},
         R"({"event":9,"isforsync":false,"language":"English","mailbox":"1201","room":"1201","source":"pms","timestamp":"TS"})"},
        {"unknown language code", 9, {{4046, "1201"}, {4081, "5"}, {4040, "XX"}},
         R"({"event":9,"isforsync":false,"language":"","mailbox":"1201","room":"1201","source":"pms","timestamp":"TS"})"},
        {"check-out without a named source", 10, {{4046, "1202"}, {4031, "G1202"}, {4081, "3"}, {4002, "ops"}},
         R"({"event":10,"guestid":"G1202","isforsync":false,"mailbox":"1202","room":"1202","timestamp":"TS"})"},
        {"check-out of an unknown mailbox", 10, {{4046, "9999"}, {4081, "1"}},
         R"({"event":10,"isforsync":false,"mailbox":"9999","room":"9999","source":"admin","timestamp":"TS"})"},
        {"move", 11, {{4046, "1201"}, {4092, "1203"}, {4081, "7"}, {4002, "api"}},
         R"({"actor":"api","event":11,"from":"1201","source":"restapi","timestamp":"TS","to":"1203"})"},
        {"update of server 2 in its own language", 12,
         {{4046, "2201"}, {4186, "2"}, {4081, "9"}, {4040, "201"}, {4006, "3"}, {4061, "1"}, {4044, "2"}, {4087, "4"}},
         R"({"cos":"3","dnd":"1","event":12,"language":"Deutsch","maidstatus":"2","mailbox":"2201","room":"2201",)"
         R"("source":"pbxconsole","textcount":"4","timestamp":"TS"})"},
        {"update with a number tag", 12, {{4046, "1203"}, {4081, "8"}},
         R"({"event":12,"mailbox":"1203","room":"1203A","source":"pbxphone","timestamp":"TS"})"},
        {"wake-up set", 6, {{4046, "1203"}, {4032, "W1"}, {4014, "20260310"}, {4089, "0700"}, {4081, "4"}},
         R"({"actor":"","date":"20260310","event":6,"id":"W1","mailbox":"1203","room":"1203A","source":"restapi","time":"0700","timestamp":"TS"})"},
        {"kind 5 adds line and count", 5, {{4046, "1201"}, {4063, "2"}, {4005, "3"}, {4081, "11"}},
         R"({"count":"3","date":"","event":5,"id":"","line":"2","mailbox":"1201","room":"1201","source":"callacct","time":"","timestamp":"TS"})"},
        {"kind without keys", 3, {{4046, "1201"}, {4081, "6"}},
         R"({"event":3,"source":"system","timestamp":"TS"})"},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PLUTIL::TagMessage request = Request(c.tags);
        EXPECT_EQ(WithoutTimestamp(EventAPI::TagMessageToJSON(c.kind, request)), c.json);
        // The tag count check shows that building the JSON leaves the request's tags as they were.
        EXPECT_EQ(request.GetTags().size(), c.tags.size());
    }
}

// Tags set as uint, int and ulong come out as decimal text. 4081 set to 10 still names testapp,
// and language 102 still gives Francais.
TEST_F(RequestEvent, NumberTagsAreWrittenInDecimal) {
    PLUTIL::TagMessage request(2010);
    request.SetString(4046, "1201");
    request.SetUInt(4081, 10);
    request.SetInt(4061, 1);
    request.SetULong(4087, 12);
    request.SetUInt(4040, 102);
    EXPECT_EQ(WithoutTimestamp(EventAPI::TagMessageToJSON(12, request)),
              R"({"actor":"","dnd":"1","event":12,"language":"Francais","mailbox":"1201","room":"1201",)"
              R"("source":"testapp","textcount":"12","timestamp":"TS"})");
}

// Server 7 has no hospitality configuration, so language id 101 resolves to "". A trace line from
// the library's namespace names the missing server.
TEST_F(RequestEvent, AMissingHospitalityConfigurationGivesDefaultLanguages) {
    const PLUTIL::TagMessage request = Request({{4046, "1201"}, {4186, "7"}, {4040, "101"}, {4081, "10"}});
    EXPECT_EQ(WithoutTimestamp(EventAPI::TagMessageToJSON(9, request)),
              R"({"actor":"","event":9,"isforsync":false,"language":"","mailbox":"1201","room":"1201","source":"testapp","timestamp":"TS"})");
    EXPECT_NE(bed.traceWith("Could not read hospitality configuration for server 7; assuming default values.")
                  .find("PELMORA::HOSTEL::"),
              std::string::npos);
}

TEST_F(RequestEvent, AnUnreachableDatabaseFallsBackToTheMailboxNumber) {
    // With the database stopped the room cannot be looked up, so 1203 is written as its own
    // mailbox number instead of "1203A".
    bed.mongo().stop();
    const PLUTIL::TagMessage request = Request({{4046, "1203"}});
    EXPECT_EQ(WithoutTimestamp(EventAPI::TagMessageToJSON(10, request)),
              R"({"event":10,"isforsync":false,"mailbox":"1203","room":"1203","source":"guest","timestamp":"TS"})");
}

}  // namespace
