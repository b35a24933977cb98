// Commands on groups whose stored members the group record reads in its own way: an entry naming
// the room, without a member type, stored as a number or with characters the record drops, is
// the room listed. A join answers "OK" and lists it once, a leave takes it out, a move hands it
// over; a group whose members are no list is left as stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/tagmessage.h"
#include "libhostel/checkin.h"
#include "libhostel/move.h"
#include "libhostel/update.h"
#include "desk_request.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/hotel_testbed.h"

namespace {

using namespace PELMORA::HOSTEL;
using TESTSUPPORT::HotelTestbed;

constexpr int32_t kModule = 1077;

class GroupMembers : public ::testing::Test {
protected:
    // Group mailbox id with its group stored with these members (JSON).
    void group(const std::string& id, const std::string& members) {
        bed.insert("mailbox", R"({"_id": ")" + id + R"(", "number": ")" + id + R"(", "type": 6, "tenantid": "hotel"})");
        bed.insert("group", R"({"_id": ")" + id + R"(", "type": 6, "members": )" + members + "}");
    }
    std::string groupBytes(const std::string& id) { return bed.storedBytes("group", {R"({"_id": ")" + id + R"("})"}); }
    // The stored members of the group, as text.
    std::string members(const std::string& id) {
        return HotelTestbed::fieldText(bed.stored("group", R"({"_id": ")" + id + R"("})").at(0), "members");
    }
    // The members as a group stored with them (JSON) shows them.
    std::string membersOf(const std::string& json) {
        bed.insert("group", R"({"_id": "expected", "type": 6, "members": )" + json + "}");
        const std::string text = members("expected");
        bed.removeAll("group", R"({"_id": "expected"})");
        return text;
    }

    static CommandResponse CheckIn(const std::string& room, const std::string& groupId) {
        PLUTIL::TagMessage request = COMMANDTEST::DeskRequest(MSG_CHECK_IN, room);
        request.SetString(TAG_FIRST_NAME, "Ann");
        request.SetString(TAG_LAST_NAME, "Smith");
        request.SetString(TAG_GROUP, groupId);
        CommandCheckIn command;
        return command.run(request, kModule, 0);
    }

    HotelTestbed bed;
};

}  // namespace

// A check-in into a group that lists the room without a member type, or with one that is no
// number, succeeds at once; the group stays as stored and the room names it.
TEST_F(GroupMembers, ACheckInIntoAGroupListingTheRoomWithoutAMemberTypeSucceeds) {
    const TESTSUPPORT::DatabaseSnapshot start = TESTSUPPORT::DatabaseSnapshot::Take(bed.mongo().address());
    for (const char* members : {R"([{"definition": "1203"}, {"definition": "1999", "type": 0}])",
                                R"([{"definition": "1203", "type": "x"}])"}) {
        SCOPED_TRACE(members);
        group("7001", members);
        const std::string before = groupBytes("7001");
        const CommandResponse response = CheckIn("1203", "7001");
        EXPECT_TRUE(response.success) << response.resultText;
        EXPECT_EQ(response.resultText, "OK");
        EXPECT_EQ(groupBytes("7001"), before);
        EXPECT_FALSE(bed.stored("mailbox", R"({"_id": "1203", "room.groupid": "7001"})").empty());
        start.restore(bed.mongo().address());
    }
}

// An update that takes the room out of a group storing it as a number, or with a control byte,
// answers "OK" only with the group no longer listing it.
TEST_F(GroupMembers, LeavingAGroupStoringTheRoomAsANumberTakesItOut) {
    group("7002", R"([{"definition": 1203, "type": 0}, {"definition": "1999", "type": 0}, {"definition": "12\u000103"}])");
    PLUTIL::TagMessage request = COMMANDTEST::DeskRequest(MSG_GUEST_UPDATE, "1203");
    request.SetString(TAG_GROUP_LEAVE, "7002");
    CommandUpdate command;
    const CommandResponse response = command.run(request, kModule, 0);
    EXPECT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(members("7002"), membersOf(R"([{"definition": "1999", "type": 0}])"));
}

// A move hands the room's groups over to the destination: an entry stored with a character the
// record drops takes the destination at its place, a second entry naming the source goes.
TEST_F(GroupMembers, AMoveHandsOverAGroupStoringTheRoomWithACharacterTheRecordDrops) {
    group("7001", R"([{"definition": "1202\t", "type": 0}, {"definition": "1202", "type": 1}, {"definition": "1999", "type": 0}])");
    PLUTIL::TagMessage request = COMMANDTEST::DeskRequest(MSG_MOVE, "1202");
    request.SetString(TAG_DESTINATION, "1203");
    CommandMove command;
    const CommandResponse response = command.run(request, kModule, 0);
    EXPECT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(members("7001"), membersOf(R"([{"definition": "1203", "type": 0}, {"definition": "1999", "type": 0}])"));
    EXPECT_EQ(bed.traceNow().find("Hand-over of its groups"), std::string::npos);
}

// A check-in into a group whose members are no list: the group cannot be decoded, is named so and
// is left as stored; no update is sent to it.
TEST_F(GroupMembers, ACheckInIntoAGroupWhoseMembersAreNoListLeavesItAsStored) {
    group("7001", R"("x")");
    const std::string before = groupBytes("7001");
    const CommandResponse response = CheckIn("1203", "7001");
    EXPECT_EQ(groupBytes("7001"), before);
    const std::string line = "Group 7001 cannot be decoded; left as it is.";
    const std::string trace = bed.traceWith(line);
    EXPECT_NE(trace.find(line), std::string::npos);
    EXPECT_EQ(trace.find(line), trace.rfind(line)) << "tried once, not again as a database failure";
    // Its membership is not stored, as for any group that cannot be decoded.
    EXPECT_EQ(response.resultText, "Database error");
    EXPECT_EQ(bed.traceNow().find("must be an array"), std::string::npos);
    EXPECT_FALSE(bed.stored("mailbox", R"({"_id": "1203", "room.occupied": true})").empty()) << response.resultText;
}
