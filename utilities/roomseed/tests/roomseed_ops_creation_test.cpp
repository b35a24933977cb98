// Room creation on the hotel test bed: numbers, room ids and extensions, floor groups and
// distribution lists, a second run that only finds, and the refused prefix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <Poco/MongoDB/Array.h>

#include "platform/files.h"
#include "testsupport/at_once.h"
#include "testsupport/doc_fields.h"
#include "room_creation.h"
#include "roomseed_ops_support.h"

namespace {

using ROOMSEED::RunEnd;
using ROOMSEEDTEST::Hotel;
using ROOMSEEDTEST::ScriptedHost;
using TESTSUPPORT::HotelTestbed;

class RoomseedCreation : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the C random sequence, so any rand() draws made during creation, such as which
        // rooms join the floor groups, repeat from one test run to the next.
        std::srand(11);
        // SetUp runs before every test, so each test starts with the guest template copied under
        // TEMPLATES. A fatal failure here makes gtest skip the test body, so no test runs against
        // a bed without the template.
        ASSERT_TRUE(PLATFORM::CreateDirectories(bed.dataFile("TEMPLATES")));
        ASSERT_TRUE(PLATFORM::CopyFile(std::string(CORVEL_SOURCE_DIR) + "/data/TEMPLATES/guest.mbx.json",
                                       bed.dataFile("TEMPLATES/guest.mbx.json")));
    }
    // Builds the common input that every test starts from: tenant "Harbour Annex" and extension
    // prefix "7", with the given floor and room counts. Tests then change fields on the copy they
    // get back.
    static ROOMSEED::CreateRoomsInput Input(int32_t floors, int32_t rooms) {
        ROOMSEED::CreateRoomsInput in;
        in.tenantName = "Harbour Annex";
        in.floors = floors;
        in.roomsPerFloor = rooms;
        in.extensionPrefix = "7";
        return in;
    }
    // The "definition" of each element of a stored array, in order.
    std::vector<std::string> ArrayDefinitions(const std::string& collection, const std::string& id,
                                              const std::string& key) {
        // Returns an empty vector when the document or the key is absent, so a comparison with an
        // expected list fails with a readable difference instead of dereferencing nothing.
        std::vector<std::string> out;
        const auto docs = bed.stored(collection, R"({"_id": ")" + id + R"("})");
        if (docs.empty()) return out;
        Poco::MongoDB::Document::Ptr doc = docs[0];
        if (!doc->exists(key)) return out;
        const auto array = doc->get<Poco::MongoDB::Array::Ptr>(key);
        // Poco's Array::get takes an int position, hence the cast from the size_t loop index.
        for (std::size_t i = 0; i < array->size(); ++i)
            out.push_back(TESTSUPPORT::FieldText(array->get<Poco::MongoDB::Document::Ptr>(static_cast<int>(i)), "definition"));
        return out;
    }
    std::vector<std::string> Definitions(const std::string& mailbox, const std::string& key) {
        return ArrayDefinitions("mailbox", mailbox, key);
    }
    // Collapses the members into a set, so comparisons ignore member order, and any repeated
    // member counts once.
    std::set<std::string> Members(const std::string& group) {
        const std::vector<std::string> list = ArrayDefinitions("group", group, "members");
        return std::set<std::string>(list.begin(), list.end());
    }

    // gtest builds a new fixture for each test, so every test gets its own Hotel test bed.
    Hotel hotel;
    // This reference binds to hotel.bed while the fixture is constructed, so it must stay declared
    // after hotel.
    HotelTestbed& bed = hotel.bed;
    ScriptedHost host;
};


TEST_F(RoomseedCreation, RoomNumbersIdsAndExtensionsFollowTheFloorCount) {
    struct Case {
        int32_t floors, rooms;
        std::vector<std::string> numbers;
        std::vector<std::string> ids;
    };
    // The floor count sets the width of the room part. With 3 floors, room 2 of floor 1 is "1" +
    // "002" = "1002" with id "1-002". With 2 floors it is "102" with id "1-02".
    const std::vector<Case> cases = {
        {3, 2, {"1001", "1002", "2001", "2002", "3001", "3002"}, {"1-001", "1-002", "2-001", "2-002", "3-001", "3-002"}},
        {2, 3, {"101", "102", "103", "201", "202", "203"}, {"1-01", "1-02", "1-03", "2-01", "2-02", "2-03"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.floors);
        // Clears any mailbox already holding one of this case's numbers, so every status below
        // reports a creation rather than a find.
        for (const std::string& n : c.numbers) bed.removeAll("mailbox", R"({"_id": ")" + n + R"("})");
        // A fresh host for each case keeps captions, ranges and statuses to this case alone.
        ScriptedHost h;
        ASSERT_EQ(ROOMSEED::CreateRooms(h, Input(c.floors, c.rooms)), RunEnd::Finished);
        EXPECT_EQ(h.captions, std::vector<std::string>{"Creating rooms if they don't exists."});
        // Exactly one progress range is set, and it covers every room, for example 3 × 2 = 6.
        EXPECT_EQ(h.ranges, std::vector<int32_t>{c.floors * c.rooms});
        ASSERT_EQ(h.statuses.size(), c.numbers.size());
        for (std::size_t i = 0; i < c.numbers.size(); ++i) {
            const std::string& n = c.numbers[i];
            SCOPED_TRACE(n);
            // A find result of 0 means the status starts with this text; anything after it is
            // allowed.
            EXPECT_EQ(h.statuses[i].find("Created " + n + " as Room"), 0u) << h.statuses[i];
            EXPECT_EQ(hotel.Field(n, "type"), "5");
            EXPECT_EQ(hotel.Field(n, "_id"), n);
            EXPECT_EQ(hotel.Field(n, "tenantid"), "annex");
            EXPECT_EQ(hotel.Field(n, "description"), "");
            EXPECT_EQ(hotel.Field(n, "name.first_display"), "Room");
            EXPECT_EQ(hotel.Field(n, "room.roomid"), c.ids[i]);
            // Extension and message-waiting definitions are the extension prefix followed by the
            // room number, for example "7" + "1001" = "71001".
            EXPECT_EQ(Definitions(n, "extension"), std::vector<std::string>{"7" + n});
            EXPECT_EQ(Definitions(n, "mwi"), std::vector<std::string>{"7" + n});
        }
    }
}

TEST_F(RoomseedCreation, GroupsAndListsAreMadeOnceAndASecondRunOnlyFinds) {
    ROOMSEED::CreateRoomsInput in = Input(2, 3);
    in.createGroups = true;
    in.createDistributionLists = true;
    ASSERT_EQ(ROOMSEED::CreateRooms(host, in), RunEnd::Finished);
    // gtest evaluates the streamed message only when the expectation fails, so reports[0] is read
    // only when a report exists.
    EXPECT_TRUE(host.reports.empty()) << host.reports[0];

    const std::set<std::string> floor1 = {"101", "102", "103"}, floor2 = {"201", "202", "203"};
    struct Mailbox {
        const char* number;
        const char* type;
        const char* cos;
        const char* name;
    };
    // Groups are "9" plus a two-digit floor (901, 902) with type 6. Lists are "8" plus "00" for
    // all rooms and "8" plus "0" plus the floor for each floor, with type 3.
    for (const Mailbox& m : std::vector<Mailbox>{{"901", "6", "group", "Group 901"},
                                                 {"902", "6", "group", "Group 902"},
                                                 {"800", "3", "standard", "All Rooms"},
                                                 {"801", "3", "standard", "Floor 1"},
                                                 {"802", "3", "standard", "Floor 2"}}) {
        SCOPED_TRACE(m.number);
        EXPECT_EQ(hotel.Field(m.number, "type"), m.type);
        EXPECT_EQ(hotel.Field(m.number, "cosname"), m.cos);
        EXPECT_EQ(hotel.Field(m.number, "name.first_display"), m.name);
        EXPECT_EQ(hotel.Field(m.number, "sdafile"), "standard");
        EXPECT_EQ(hotel.Field(m.number, "tenantid"), "annex");
        // Each of these mailboxes also has exactly one document in the group collection, and it
        // has type 3 whether it is a group or a list.
        const auto group = bed.stored("group", std::string(R"({"_id": ")") + m.number + R"("})");
        ASSERT_EQ(group.size(), 1u);
        EXPECT_EQ(HotelTestbed::fieldText(group[0], "type"), "3");
    }
    std::set<std::string> all = floor1;
    all.insert(floor2.begin(), floor2.end());
    EXPECT_EQ(Members("800"), all);
    EXPECT_EQ(Members("801"), floor1);
    EXPECT_EQ(Members("802"), floor2);

    // The floor groups got random rooms of their own floor, each announced.
    const std::regex adding("Adding (\\d+) to (90[12])");
    std::set<std::string> announced901, announced902;
    for (const std::string& s : host.statuses) {
        std::smatch m;
        if (!std::regex_match(s, m, adding)) continue;
        (m[2] == "901" ? announced901 : announced902).insert(m[1]);
    }
    // The stored members must equal what the run announced, and each announced room must lie on
    // that group's own floor.
    EXPECT_EQ(Members("901"), announced901);
    EXPECT_EQ(Members("902"), announced902);
    for (const std::string& r : announced901) EXPECT_TRUE(floor1.count(r)) << r;
    for (const std::string& r : announced902) EXPECT_TRUE(floor2.count(r)) << r;

    // Again: every room is found, nothing else happens.
    const std::size_t mailboxes = bed.stored("mailbox").size();
    ScriptedHost again;
    ASSERT_EQ(ROOMSEED::CreateRooms(again, in), RunEnd::Finished);
    // 2 floors × 3 rooms = 6 finds. There are no creations and no group additions, so the floor
    // groups are not drawn again.
    EXPECT_EQ(again.StatusesStartingWith("Found ").size(), 6u);
    EXPECT_TRUE(again.StatusesStartingWith("Created ").empty());
    EXPECT_TRUE(again.StatusesStartingWith("Adding ").empty());
    EXPECT_EQ(bed.stored("mailbox").size(), mailboxes);
    EXPECT_EQ(Members("800"), all);
}

TEST_F(RoomseedCreation, NothingIsCreatedForAPrefixWithOtherThanDigitsOrWithoutRooms) {
    ROOMSEED::CreateRoomsInput in = Input(1, 2);
    // "7a" is refused before anything starts: the run ends NotRun, sets no caption and leaves a
    // single report.
    in.mailboxPrefix = "7a";
    EXPECT_EQ(ROOMSEED::CreateRooms(host, in), RunEnd::NotRun);
    EXPECT_TRUE(host.captions.empty());
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0], "The mailbox prefix may hold digits only: 7a");

    ScriptedHost empty;
    // With zero rooms per floor the run still finishes, takes no steps and adds no mailbox, even
    // though groups are asked for.
    ROOMSEED::CreateRoomsInput none = Input(3, 0);
    none.createGroups = true;
    EXPECT_EQ(ROOMSEED::CreateRooms(empty, none), RunEnd::Finished);
    EXPECT_EQ(empty.steps, 0);
    EXPECT_EQ(bed.stored("mailbox").size(), 5u);

    // A digits prefix starts every number.
    ScriptedHost prefixed;
    // With prefix "4", 1 floor and 2 rooms, room 1 is "4" + "1" + "1" = "411" with id "41-1". The
    // extension drops the mailbox prefix: "7" + "12" = "712" for room 412.
    in.mailboxPrefix = "4";
    ASSERT_EQ(ROOMSEED::CreateRooms(prefixed, in), RunEnd::Finished);
    EXPECT_EQ(hotel.Field("411", "room.roomid"), "41-1");
    EXPECT_EQ(Definitions("412", "extension"), std::vector<std::string>{"712"});
}

TEST_F(RoomseedCreation, NumbersLongerThanAMailboxNumberAreRefusedBeforeAnythingIsWritten) {
    const std::string prefix18(18, '4');
    struct Case {
        int32_t floors, rooms;
        std::string prefix;
        bool groups, lists;
        std::string report;  // "" when the run goes ahead
    };
    // The number in a report is the last floor's last room. For 19 floors with 1 room that is "19"
    // plus a 19-wide room part "000…001", 21 digits in all. With prefix "1234" and 15 floors it is
    // 4 + 2 + 15 = 21.
    const std::vector<Case> cases = {
        // The floor count is also the width of the room part: 2 + 19 digits.
        {19, 1, "", false, false,
         "Room numbers would be longer than 20 digits (190000000000000000001); no rooms are made."},
        {15, 1, "1234", false, false,
         "Room numbers would be longer than 20 digits (123415000000000000001); no rooms are made."},
        {1, 1, prefix18, true, false,
         "Group numbers would be longer than 20 digits (9" + prefix18 + "01); no rooms are made."},
        {1, 1, prefix18, false, true,
         "Distribution list numbers would be longer than 20 digits (8" + prefix18 + "01); no rooms are made."},
        // Worked out, not built: a width of two thousand million digits is refused at once.
        {2000000000, 1, "", false, false,
         "Room numbers would be longer than 20 digits (2000000000" + std::string(54, '0') + "...); no rooms are made."},
        // Exactly 20 digits is a mailbox number.
        {1, 1, prefix18, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        // Counts are taken for each case, so a refused run can be shown to have written nothing to
        // mailbox or group.
        const std::size_t mailboxes = bed.stored("mailbox").size();
        const std::size_t groups = bed.stored("group").size();
        ScriptedHost h;
        ROOMSEED::CreateRoomsInput in = Input(c.floors, c.rooms);
        in.mailboxPrefix = c.prefix;
        in.createGroups = c.groups;
        in.createDistributionLists = c.lists;
        const RunEnd end = ROOMSEED::CreateRooms(h, in);
        // The report shows the first 64 characters of the number ("2000000000" plus 54 zeros) and
        // then "...".
        if (!c.report.empty()) {
            EXPECT_EQ(end, RunEnd::NotRun);
            EXPECT_EQ(h.reports, std::vector<std::string>{c.report});
            EXPECT_TRUE(h.captions.empty());
            EXPECT_EQ(bed.stored("mailbox").size(), mailboxes);
            EXPECT_EQ(bed.stored("group").size(), groups);
            continue;
        }
        EXPECT_EQ(end, RunEnd::Finished);
        EXPECT_TRUE(h.reports.empty());
        // 1 floor and 1 room give prefix + "1" + "1", which is 18 + 2 = 20 digits, the largest
        // allowed. Groups and lists are off here, so no 21-digit group number arises.
        const std::string number = c.prefix + "11";
        ASSERT_EQ(number.size(), 20u);
        EXPECT_EQ(h.statuses, std::vector<std::string>{"Created " + number + " as Room"});
        EXPECT_EQ(hotel.Field(number, "type"), "5");
    }
}

// Two dialogs make the same hotel at once: the one that makes a floor's list adds that floor's
// rooms to the floor list and to "All Rooms", while the other is on to the next floor, adding to
// "All Rooms" too. Every round is a hotel of its own (its own prefix); none may lose a room.
TEST_F(RoomseedCreation, TwoRunsAtOnceKeepEveryRoomInTheLists) {
    constexpr int32_t kFloors = 9;
    constexpr int32_t kRooms = 2;
    for (int round = 0; round < 60; ++round) {
        // Prefixes 10 to 69 give each round its own numbers, so rounds never find each other's
        // rooms or lists.
        const std::string prefix = std::to_string(10 + round);
        SCOPED_TRACE("prefix " + prefix);
        ROOMSEED::CreateRoomsInput in = Input(kFloors, kRooms);
        in.mailboxPrefix = prefix;
        in.createDistributionLists = true;
        ScriptedHost first, second;
        RunEnd firstEnd = RunEnd::NotRun, secondEnd = RunEnd::NotRun;
        // Both runs get the same input through AtOnce, and each writes only its own end variable.
        TESTSUPPORT::AtOnce([&] { firstEnd = ROOMSEED::CreateRooms(first, in); },
               [&] { secondEnd = ROOMSEED::CreateRooms(second, in); });
        EXPECT_EQ(firstEnd, RunEnd::Finished);
        EXPECT_EQ(secondEnd, RunEnd::Finished);
        EXPECT_TRUE(first.reports.empty()) << ::testing::PrintToString(first.reports);
        EXPECT_TRUE(second.reports.empty()) << ::testing::PrintToString(second.reports);
        std::set<std::string> all;
        for (int32_t floor = 1; floor <= kFloors; ++floor) {
            std::set<std::string> rooms;
            for (int32_t room = 1; room <= kRooms; ++room)
                rooms.insert(prefix + std::to_string(floor) + std::string(kFloors - 1, '0') + std::to_string(room));
            for (const std::string& room : rooms) EXPECT_EQ(hotel.Field(room, "type"), "5") << room;
            // With nine floors the floor is one digit, so floor 3 of prefix "10" has list "8" +
            // "10" + "0" + "3" = "81003".
            EXPECT_EQ(Members("8" + prefix + "0" + std::to_string(floor)), rooms) << "floor " << floor;
            all.insert(rooms.begin(), rooms.end());
        }
        const std::set<std::string> listed = Members("8" + prefix + "00");
        // Listing the missing rooms gives a readable message. The set comparison that follows also
        // catches extra members.
        std::vector<std::string> lost;
        for (const std::string& room : all)
            if (!listed.count(room)) lost.push_back(room);
        EXPECT_TRUE(lost.empty()) << "All Rooms lost " << ::testing::PrintToString(lost);
        EXPECT_EQ(listed, all);
    }
}

}  // namespace

