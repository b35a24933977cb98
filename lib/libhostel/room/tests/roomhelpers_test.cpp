// Room and group helpers and the room's group operations against the database stand-in, a
// message-server peer of the test's own and real MsgQueue.ini files in the data folder.
#include "libhostel/roomhelpers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <Poco/UTF8String.h>

#include "dbaccess/grouppool.h"
#include "dbaccess/plgroup.h"
#include "dbaccess/plmailbox.h"
#include "driver_harness.h"
#include "foundation/helpers.h"
#include "foundation/tracelog.h"
#include "libhostel/guestroom.h"
#include "libhostel/msgserver.h"
#include "platform/files.h"
#include "testsupport/at_once.h"
#include "testsupport/msgserver_peer.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::RoomDb;

namespace {

DBACCESS::PLMember RoomMember(const std::string& room) {
    DBACCESS::PLMember m;
    m.definition = room;
    m.type.Set(DBACCESS::kRoomMemberType, true);
    return m;
}

// The room tests' ground with a message server, a default trace module and the group ids' tenant
// set to delete emptied PMS groups after 30 minutes.
class RoomGroupTest : public ROOMTEST::RoomPeerDb {
protected:
    void SetUp() override {
        RoomPeerDb::SetUp();
        Replace("tenant", "t1", R"({"_id": "t1", "name": "Harbour", "pmsid": 1, "profileid": "p0",
                                    "overrides": {"group_delete": "30"}})");
    }
    // A pool mailbox, 861, taken for "Tour" (its group is laid apart); laid anew.
    void TourIn861() {
        Delete("mailbox", R"({"_id": "861"})");
        GroupMailbox("861", R"(, "assign_how": 1, "directory": false, "last_assigned": "20260101000000000",
                                "name": {"first_display": "Tour", "lc_first": "tour"})");
    }
    // A message queue file of the mailbox in the data folder.
    void Queue(const std::string& mailbox, const std::string& content) {
        ASSERT_TRUE(PLATFORM::CreateDirectories(data.file("VMUSER/" + mailbox + "/messages")));
        data.write("VMUSER/" + mailbox + "/messages/MsgQueue.ini", content);
    }
    // The requests the peer got: "15 <data>" and "3 <mailbox> <text> <path> <seconds> <value> <optional>".
    std::vector<std::string> Requests() {
        std::vector<std::string> texts;
        for (const auto& r : peer.requests()) {
            if (r.Code() == MSGSERVER::kMifData)
                texts.push_back("15 " + r.TextAt(MSGSERVER::kText2Offset, MSGSERVER::kTextSize));
            else
                texts.push_back(std::to_string(r.Code()) + " " + r.TextAt(MSGSERVER::kText1Offset, MSGSERVER::kTextSize) +
                                " " + r.TextAt(MSGSERVER::kShortTextOffset, MSGSERVER::kShortTextSize) + " " +
                                r.TextAt(MSGSERVER::kText2Offset, MSGSERVER::kTextSize) + " " +
                                std::to_string(r.Int32At(32)) + " " + std::to_string(r.Int32At(40)) + " " +
                                r.TextAt(MSGSERVER::kText3Offset, MSGSERVER::kTextSize));
        }
        return texts;
    }
    // The reply to request 15 naming a message file.
    void ScriptMif(const std::string& path, int32_t seconds, int32_t value) {
        TESTSUPPORT::MsgServerReply reply;
        reply.payload = TESTSUPPORT::MsgServerReply::Ints(MifDataRecord::kSize, {{MifDataRecord::kSecondsOffset, seconds},
                                                                                 {MifDataRecord::kValueOffset, value}});
        std::copy(path.begin(), path.end(), reply.payload.begin());
        peer.script(reply);
        peer.script(TESTSUPPORT::MsgServerReply());  // the delivery
    }
};


}  // namespace

TEST(RoomHelpers, PasswordsDidListsAndRandomDigits) {
    const std::pair<std::string, std::string> passwords[] = {
        {"abc1-23", "2221"},
        {"PqRsTuVwXyZ0", "777788899990"},
        {std::string(25, '7'), std::string(19, '7')},
        {std::string(19, '1') + "abc", std::string(19, '1')},
        {"", ""},
        {"\x01" "abc", ""},
    };
    for (const auto& p : passwords) EXPECT_EQ(NormalizePassword(p.first, 0), p.second) << p.first;

    struct DidCase {
        const char* dids;
        const char* statuses;
        DidStatusMap expected;
    };
    const DidCase didCases[] = {
        {"100;200", "1", {}},
        {"100; 100", "1;2", {{"100", 1}}},
        {" 100 ;\t200", "x;3", {{"100", 0}, {"200", 3}}},
        {"", "", {}},
    };
    for (const auto& c : didCases) EXPECT_EQ(ParseDidList(c.dids, c.statuses), c.expected) << c.dids;

    for (int i = 0; i < 50; ++i) {
        const std::string digits = RandomDigits();
        EXPECT_FALSE(digits.empty());
        EXPECT_LE(digits.size(), 8u);
        EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    }
    EXPECT_EQ(GuestCollectionName(), "guest");
}

TEST_F(RoomGroupTest, HelperLinesNameNoPassword) {
    NormalizePassword("secret-pw", kLogId);
    ParseDidList("100;200", "1");
    const std::string trace = TraceWith("does not match");
    EXPECT_NE(trace.find("count of DID numbers (2) does not match count of statuses (1)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("PELMORA::HOSTEL::NormalizePassword("), std::string::npos) << trace;
    EXPECT_EQ(trace.find("secret"), std::string::npos) << trace;
}

TEST_F(RoomGroupTest, GroupIdsFindOrMakeTheirGroupMailbox) {
    GroupMailbox("800");
    GroupMailbox("810", R"(, "name": {"first_display": "Smith", "lc_first": "smith"})");
    GroupMailbox("99", R"(, "tenantid": "t2", "name": {"first_display": "Smith", "lc_first": "smith"})");
    GroupMailbox("821", R"(, "assign_how": 1, "directory": true, "name": {"first_display": "Group 821"})");
    GroupMailbox("820", R"(, "assign_how": 1)");
    Group("820", {"7102"});
    struct Case {
        const char* groupId;
        const char* mailbox;
    };
    const Case cases[] = {
        {"800", "800"},      // a group mailbox
        {"SMITH", "810"},    // by first name, within the tenant
        {"850", "850"},      // a number nobody uses: made
        {"Jones", "821"},    // from the pool: the free one
    };
    for (const auto& c : cases) {
        std::string mailbox = "stale";
        GroupJoin outcome = GroupJoin::DatabaseFailed;
        EXPECT_EQ(ValidateGroupID(mailbox, c.groupId, "t1", kLogId, "", &outcome), c.mailbox) << c.groupId;
        EXPECT_EQ(mailbox, c.mailbox) << c.groupId;
        EXPECT_EQ(outcome, GroupJoin::Joined) << c.groupId;
    }
    const auto made = StoredMailbox("850");
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(FieldText(made, "type"), "6");
    EXPECT_EQ(FieldText(made, "tenantid"), "t1");
    EXPECT_EQ(FieldText(made, "description"), "PMS Created");
    EXPECT_EQ(FieldText(made, "sdafile"), "standard");
    EXPECT_EQ(FieldText(made, "cosname"), "group");
    EXPECT_EQ(FieldText(made, "name.first_display"), "Group 850");

    const auto pooled = StoredMailbox("821");
    EXPECT_EQ(FieldText(pooled, "name.first_display"), "Jones");
    EXPECT_EQ(FieldText(pooled, "directory"), "false");
    EXPECT_EQ(FieldText(pooled, "last_assigned").size(), 17u);
    EXPECT_EQ(DBACCESS::PLGroup("821").type.value, 6) << "its group is made";
    EXPECT_EQ(FieldText(StoredMailbox("810"), "last_assigned").size(), 17u);

    // A room's number, no group mailbox named so, and the pool used up once 821 has its room.
    DBACCESS::PLGroup taken("821");
    taken.members.Add(RoomMember("7103"));
    std::string error;
    ASSERT_EQ(taken.Write(error), 0) << error;
    std::string mailbox;
    GroupJoin outcome = GroupJoin::DatabaseFailed;
    EXPECT_EQ(ValidateGroupID(mailbox, "7101", "t1", kLogId, "", &outcome), "");
    EXPECT_EQ(outcome, GroupJoin::UnusableId);
    EXPECT_TRUE(Traced("Unable to find group mailbox to assign as group [7101], verify tenant has groups configured"));
    EXPECT_TRUE(Stored("tasksmailbox").empty());

    EXPECT_EQ(FindGroupMailbox("smith"), "99") << "the first group mailbox by number, whatever its tenant";
    EXPECT_EQ(FindGroupMailbox("800"), "800");
    EXPECT_EQ(FindGroupMailbox("7101"), "");
    EXPECT_EQ(FindGroupMailbox("nobody"), "");
}

// A group number longer than a mailbox number is neither made under its first 20 digits nor given
// a pool mailbox.
TEST_F(RoomGroupTest, GroupNumbersLongerThanAMailboxNumberAreNotMade) {
    GroupMailbox("821", R"(, "assign_how": 1, "directory": true, "name": {"first_display": "Group 821"})");
    const std::string number = "850000000000000000001";
    ASSERT_EQ(number.size(), DBACCESS::kMaxMailboxDigits + 1);
    std::string mailbox = "stale";
    GroupJoin outcome = GroupJoin::DatabaseFailed;
    EXPECT_EQ(ValidateGroupID(mailbox, number, "t1", kLogId, "", &outcome), "");
    EXPECT_EQ(mailbox, "");
    EXPECT_EQ(outcome, GroupJoin::UnusableId);
    EXPECT_TRUE(StoredMailbox(number.substr(0, DBACCESS::kMaxMailboxDigits)).isNull());
    EXPECT_TRUE(StoredMailbox(number).isNull());
    EXPECT_EQ(FieldText(StoredMailbox("821"), "name.first_display"), "Group 821");
    EXPECT_TRUE(Stored("group").empty());
    EXPECT_TRUE(Traced("Group ID [" + number + "] is longer than 20 digits; not used."));
}

// A group id that a mailbox's first name would not hold as it is (a letter beyond ASCII, a double
// quote, a tab, more than 24 characters) takes no pool mailbox and finds none, one run after
// another: joins, leaves and the look-up of its mailbox agree, and a mailbox stored with such a
// name keeps it. Ids the name holds, in either case, share one mailbox as before.
TEST_F(RoomGroupTest, GroupIdsNoMailboxNameHoldsAsTheyAreAreNotUsed) {
    Replace("hostel", "1", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"autocreatetenant": "t1"}}})");
    struct Case {
        std::string id;
        std::string again;  // the second room's id: the same group by the name record's reading
        bool used;
    };
    const Case cases[] = {
        {"Müller Reisen", "Müller Reisen", false},
        {"Café Tour", "Café Tour", false},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY", false},
        {"Tour \"B\"", "Tour \"B\"", false},
        {"Tour\tB", "Tour\tB", false},
        {"Mller Reisen", "mller reisen", true},
        {"ABCDEFGHIJKLMNOPQRSTUVWX", "abcdefghijklmnopqrstuvwx", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        DeleteAll("group");
        Delete("mailbox", R"({"type": 6})");
        for (const char* number : {"871", "872"})
            GroupMailbox(number, std::string(R"(, "assign_how": 1, "directory": true, "name": {"first_display": "Group )") +
                                     number + R"("})");
        // A mailbox stored by hand under the id as it is, outside the pool.
        Insert("mailbox", R"({"_id": "879", "type": 6, "tenantid": "t1", "name": {"first_display": ")" +
                              Poco::UTF8::escape(c.id, true) + R"(", "lc_first": ")" +
                              Poco::UTF8::escape(PLUTIL::ToLower(c.id), true) + R"("}})");
        std::string joined[2];
        GroupJoin outcomes[2] = {GroupJoin::DatabaseFailed, GroupJoin::DatabaseFailed};
        const char* rooms[] = {"7101", "7102"};
        for (int i = 0; i < 2; ++i) {
            GuestRoom room(rooms[i], kLogId, 1, false);
            ASSERT_TRUE(room.found);
            room.groupAdd(joined[i], i == 0 ? c.id : c.again, &outcomes[i]);
        }
        if (c.used) {
            EXPECT_EQ(outcomes[0], GroupJoin::Joined);
            EXPECT_EQ(outcomes[1], GroupJoin::Joined);
            EXPECT_EQ(joined[0], "879") << "the mailbox named after it";
            EXPECT_EQ(joined[1], "879");
            EXPECT_EQ(FindGroupMailbox(c.again), "879");
        } else {
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(outcomes[i], GroupJoin::UnusableId) << rooms[i];
                EXPECT_EQ(joined[i], "") << rooms[i];
            }
            EXPECT_TRUE(Traced("] cannot be a mailbox's name (at most 24 printable ASCII characters, neither the double quote nor the backquote); not used."));
            bool failed = true;
            EXPECT_EQ(FindGroupMailbox(c.id, &failed), "") << "a leave or a group message finds no mailbox either";
            EXPECT_FALSE(failed);
            GuestRoom room("7101", kLogId, 1, false);
            EXPECT_TRUE(room.groupRemove(c.id, c.id));
            EXPECT_EQ(FieldText(StoredMailbox("879"), "name.first_display"), c.id) << "stored names stay";
            EXPECT_TRUE(Members("879").empty());
        }
        ExpectFreeAsLaid("871");
        ExpectFreeAsLaid("872");
    }
}

// A group id of digits that is a room's number names no group mailbox by its number: a join takes
// a pool mailbox named after it, and a leave by that id finds that mailbox by name and leaves it.
TEST_F(RoomGroupTest, AGroupIdOfDigitsThatNumbersARoomIsFoundByNameByJoinAndLeave) {
    Replace("hostel", "1", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"autocreatetenant": "t1"}}})");
    for (const char* number : {"871", "872"})
        GroupMailbox(number, std::string(R"(, "assign_how": 1, "directory": true, "name": {"first_display": "Group )") +
                                 number + R"("})");
    std::string joined;
    GroupJoin outcome = GroupJoin::DatabaseFailed;
    {
        GuestRoom room("7101", kLogId, 1, false);
        ASSERT_TRUE(room.found);
        room.groupAdd(joined, "7102", &outcome);
    }
    ASSERT_EQ(outcome, GroupJoin::Joined);
    ASSERT_TRUE(joined == "871" || joined == "872") << joined;
    EXPECT_EQ(FieldText(StoredMailbox(joined), "name.first_display"), "7102");
    EXPECT_EQ(Members(joined), (std::vector<std::string>{"7101"}));
    bool failed = true;
    EXPECT_EQ(FindGroupMailbox("7102", &failed), joined);
    EXPECT_FALSE(failed);
    {
        GuestRoom room("7101", kLogId, 1, false);
        EXPECT_TRUE(room.groupRemove("7102", "7102"));
    }
    EXPECT_TRUE(Members(joined).empty());
    EXPECT_EQ(FieldText(StoredMailbox("7102"), "type"), "5") << "the room stays a room";
}

// No pool is no failure; no database is one.
TEST_F(RoomGroupTest, AnEmptyPoolFailsSilently) {
    std::string mailbox;
    GroupJoin outcome = GroupJoin::DatabaseFailed;
    EXPECT_EQ(ValidateGroupID(mailbox, "Jones", "t1", kLogId, "", &outcome), "");
    EXPECT_EQ(outcome, GroupJoin::UnusableId);
    EXPECT_EQ(ValidateGroupID(mailbox, "", "t1", kLogId, "", &outcome), "");
    EXPECT_EQ(outcome, GroupJoin::UnusableId);
    EXPECT_EQ(TraceNow().find("Unable to find group mailbox"), std::string::npos);
    bool failed = true;
    EXPECT_EQ(FindGroupMailbox("Jones", &failed), "");
    EXPECT_FALSE(failed) << "none";
    server->stop();
    for (const char* groupId : {"800", "Jones"}) {
        EXPECT_EQ(ValidateGroupID(mailbox, groupId, "t1", kLogId, "", &outcome), "");
        EXPECT_EQ(outcome, GroupJoin::DatabaseFailed) << groupId;
    }
    EXPECT_EQ(FindGroupMailbox("Jones"), "");
    for (const char* groupId : {"800", "Jones"}) {
        failed = false;
        EXPECT_EQ(FindGroupMailbox(groupId, &failed), "");
        EXPECT_TRUE(failed) << groupId << ": a look-up the database failed is no \"none\"";
    }
}

TEST_F(RoomGroupTest, MsgQueueCopyDeliversNewThenUrgentMessages) {
    Queue("800", "[Header]\r\nNEW=3\r\nURG=1\r\n[New]\r\nMsgKey1=m1\r\nMsgKey3=m3\r\n[Urgent]\r\nMsgKey1=u1\r\n");
    ScriptMif("C:\\vs\\msgs\\m1.wav", 12, 7);
    ScriptMif("C:\\vs\\msgs\\m3.wav", 30, 0);
    ScriptMif("C:\\vs\\msgs\\u1.wav", 5, 2);
    MsgQueueCopy("7101", "800");
    EXPECT_EQ(Requests(), (std::vector<std::string>{
                              "15 m1", "3 7101 800 C:\\vs\\msgs\\m1.wav 12 7 m1",
                              "15 m3", "3 7101 800 C:\\vs\\msgs\\m3.wav 30 0 m3",
                              "15 u1", "3 7101 800 C:\\vs\\msgs\\u1.wav 5 2 u1"}));
}

TEST_F(RoomGroupTest, MsgQueueCopyTakesOnlyMailboxNumbersAsSource) {
    ASSERT_TRUE(PLATFORM::CreateDirectories(data.file("VMUSER")));
    ASSERT_TRUE(PLATFORM::CreateDirectories(data.file("elsewhere/messages")));
    data.write("elsewhere/messages/MsgQueue.ini", "[Header]\r\nNEW=1\r\n[New]\r\nMsgKey1=m1\r\n");
    for (const char* source : {"..\\elsewhere", "../elsewhere", "", "801"}) MsgQueueCopy("7101", source);
    EXPECT_EQ(peer.connections(), 0u);
}

TEST_F(RoomGroupTest, AddingTheFirstRoomSchedulesNothingAndRemovingTheLastDoes) {
    Queue("850", "[Header]\r\nNEW=1\r\n[New]\r\nMsgKey1=m1\r\n");
    GuestRoom room("7103", kLogId, 1, false);
    ASSERT_TRUE(room.found);
    std::string mailbox;
    EXPECT_EQ(room.groupAdd(mailbox, "850"), "850");
    EXPECT_EQ(mailbox, "850");
    EXPECT_TRUE(room.dirty);
    EXPECT_EQ(room.mailbox.room.groupid.values, (std::set<std::string>{"850"}));
    EXPECT_EQ(Members("850"), (std::vector<std::string>{"7103"}));
    EXPECT_TRUE(Stored("tasksmailbox").empty()) << "the new group was never written empty";
    ASSERT_TRUE(peer.waitForRequests(2));
    EXPECT_EQ(Requests().front(), "15 m1");

    // Again: the room is a member already; the group is written and the queue copied again.
    GuestRoom second("7101", kLogId, 1, false);
    EXPECT_EQ(second.groupAdd(mailbox, "850"), "850");
    EXPECT_EQ(room.groupAdd(mailbox, "850"), "850");
    EXPECT_EQ(Members("850"), (std::vector<std::string>{"7103", "7101"}));
    EXPECT_EQ(peer.requests().size(), 6u);

    EXPECT_TRUE(room.groupRemove("850", "850"));
    EXPECT_TRUE(room.mailbox.room.groupid.values.empty());
    EXPECT_EQ(Members("850"), (std::vector<std::string>{"7101"}));
    EXPECT_TRUE(Stored("tasksmailbox").empty());
    EXPECT_TRUE(second.groupRemove("850", "other"));
    EXPECT_EQ(second.mailbox.room.groupid.values, (std::set<std::string>{"850", "g1"})) << "a group id it does not list";
    const auto tasks = Stored("tasksmailbox");
    ASSERT_EQ(tasks.size(), 1u) << "the emptied PMS group's mailbox goes";
    EXPECT_EQ(FieldText(tasks[0], "mailbox"), "850");
    EXPECT_TRUE(Traced("Group mailbox 850 to be deleted in 30 minutes."));
}

TEST_F(RoomGroupTest, GroupIdsOutsideTheListableSetAreLookedUpOnly) {
    GroupMailbox("830", R"(, "name": {"first_display": "grp-1", "lc_first": "grp-1"})");
    GuestRoom room("7103", kLogId, 1, false);
    std::string mailbox;
    EXPECT_EQ(room.groupAdd(mailbox, "grp-1"), "830");
    EXPECT_TRUE(room.mailbox.room.groupid.values.empty());
    EXPECT_EQ(Members("830"), (std::vector<std::string>{"7103"}));
    EXPECT_TRUE(Traced("Group ID [grp-1] is assigned to group mailbox 830."));

    GroupJoin outcome = GroupJoin::DatabaseFailed;
    EXPECT_EQ(room.groupAdd(mailbox, "no\x01such", &outcome), "");
    EXPECT_EQ(outcome, GroupJoin::UnusableId);
    EXPECT_TRUE(Traced("Group ID [no\\x01such] cannot be used."));

    EXPECT_TRUE(room.groupRemove("nowhere", ""));
    EXPECT_TRUE(Traced("Unable to find group nowhere to remove member 7103"));
    GroupMailbox("840");
    EXPECT_TRUE(room.groupRemove("840", ""));
    EXPECT_TRUE(Traced("Error removing 7103 from Group 840: Could not read group from database."));
}

TEST_F(RoomGroupTest, LeavingEveryGroupHandsEmptiedPoolMailboxesBack) {
    Replace("hostel", "1", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"autocreatetenant": "tauto"}}})");
    GroupMailbox("861", R"(, "assign_how": 1, "directory": false, "last_assigned": "20260101000000000",
                            "name": {"first_display": "Jones"})");
    GroupMailbox("862", R"(, "assign_how": 1, "directory": false, "name": {"first_display": "Berg"})");
    GroupMailbox("863", R"(, "directory": false, "name": {"first_display": "Manual"})");
    Group("861", {"7103"});
    Group("862", {"7103", "7101"});
    Group("863", {"7103"});
    GuestRoom room("7103", kLogId, 1, false);
    room.mailbox.room.groupid.Add("861");
    EXPECT_TRUE(room.groupRemove("", ""));
    EXPECT_TRUE(room.mailbox.room.groupid.values.empty());
    EXPECT_TRUE(room.dirty);
    EXPECT_TRUE(Members("861").empty());
    EXPECT_EQ(Members("862"), (std::vector<std::string>{"7101"}));

    const auto back = StoredMailbox("861");
    EXPECT_EQ(FieldText(back, "name.first_display"), "Group 861");
    EXPECT_EQ(FieldText(back, "last_assigned"), "");
    EXPECT_EQ(FieldText(back, "directory"), "true");
    EXPECT_EQ(FieldText(back, "tenantid"), "tauto");
    EXPECT_EQ(FieldText(StoredMailbox("862"), "name.first_display"), "Berg") << "still in use";
    EXPECT_EQ(FieldText(StoredMailbox("863"), "directory"), "false") << "not a pool mailbox";
    EXPECT_FALSE(room.checkIfLastMember("863"));
    EXPECT_FALSE(room.checkIfLastMember("862"));
    EXPECT_FALSE(room.checkIfLastMember("7101"));
}

// The group tests' ground with the stand-in's request log.
class RoomGroupCommandsTest : public RoomGroupTest {
protected:
    void SetUp() override {
        logRequests = true;
        RoomGroupTest::SetUp();
    }
};

// A check-out that leaves rooms in its pool group does not take the lease of the tenant's pool;
// the one that empties the group takes it to hand the mailbox back.
TEST_F(RoomGroupCommandsTest, OnlyACheckOutThatEmptiesAPoolGroupTakesThePoolLease) {
    Replace("hostel", "1", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"autocreatetenant": "t1"}}})");
    TourIn861();
    Group("861", {"7103", "7101"});
    const auto leases = [](const std::vector<std::string>& commands) {
        return std::count(commands.begin(), commands.end(), "findAndModify corvel.grouppool");
    };
    GuestRoom first("7103", kLogId, 1, false);
    EXPECT_EQ(leases(CommandsOf([&] { EXPECT_TRUE(first.groupRemove("", "")); })), 0);
    EXPECT_EQ(FieldText(StoredMailbox("861"), "name.first_display"), "Tour");
    GuestRoom last("7101", kLogId, 1, false);
    EXPECT_EQ(leases(CommandsOf([&] { EXPECT_TRUE(last.groupRemove("", "")); })), 1);
    EXPECT_EQ(FieldText(StoredMailbox("861"), "name.first_display"), "Group 861");
    EXPECT_TRUE(Stored("grouppool").empty());
}

// What a check-out sends: one search of the room's groups and the write of each; a group its write
// left with rooms is done with. The one that empties a pool group reads its mailbox before the
// lease and its group again under it, and writes the mailbox as read.
TEST_F(RoomGroupCommandsTest, ACheckOutReadsOnlyWhatItsOwnWriteLeftOpen) {
    Replace("hostel", "1", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"autocreatetenant": "t1"}}})");
    TourIn861();
    Group("861", {"7103", "7101"});
    GuestRoom first("7103", kLogId, 1, false);
    EXPECT_EQ(CommandsOf([&] { EXPECT_TRUE(first.groupRemove("", "")); }),
              (std::vector<std::string>{"find corvel.group", "find corvel.group", "update corvel.group"}));
    GuestRoom last("7101", kLogId, 1, false);
    EXPECT_EQ(CommandsOf([&] { EXPECT_TRUE(last.groupRemove("", "")); }),
              (std::vector<std::string>{"find corvel.group", "find corvel.group", "update corvel.group",
                                        "find corvel.mailbox", "find corvel.mailbox", "find corvel.hostel",
                                        "findAndModify corvel.grouppool", "find corvel.group",
                                        "update corvel.mailbox", "delete corvel.grouppool"}));
    EXPECT_EQ(FieldText(StoredMailbox("861"), "name.first_display"), "Group 861");
}

// What a join by name sends: under the lease, one search that reads the mailboxes named after the
// id whole, one read of the group and the two writes; nothing after the lease.
TEST_F(RoomGroupCommandsTest, AJoinByNameReadsItsMailboxWithItsSearchAndItsGroupOnce) {
    TourIn861();
    Group("861", {"7101"});
    GuestRoom room("7103", kLogId, 1, false);
    GroupJoin outcome = GroupJoin::UnusableId;
    EXPECT_EQ(CommandsOf([&] {
                  std::string mailbox;
                  EXPECT_EQ(room.groupAdd(mailbox, "Tour", &outcome), "861");
              }),
              (std::vector<std::string>{"find corvel.mailbox", "findAndModify corvel.grouppool", "find corvel.mailbox",
                                        "find corvel.group", "update corvel.mailbox", "update corvel.group",
                                        "delete corvel.grouppool"}));
    EXPECT_EQ(outcome, GroupJoin::Joined);
    EXPECT_EQ(Members("861"), (std::vector<std::string>{"7101", "7103"}));
}

// A hand-back that waits for the lease while another run changes its mailbox decides again on the
// mailbox as it is then: one whose only change is its time of update (a join by name whose member
// write failed) is handed back; one handed back meanwhile to another tenant's pool is left so.
TEST_F(RoomGroupCommandsTest, AHandBackDecidesAgainOnAMailboxChangedWhileItWaited) {
    Replace("hostel", "1", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"autocreatetenant": "t1"}}})");
    struct Case {
        const char* what;
        const char* meanwhile;  // the mailbox as the other run stored it
        const char* firstName;  // at the end
        const char* tenant;
    };
    const Case cases[] = {
        {"written again as it was", R"({"_id": "861", "type": 6, "tenantid": "t1", "assign_how": 1,
             "directory": false, "last_assigned": "20260101000000000",
             "name": {"first_display": "Tour", "lc_first": "tour"}, "updated": "20261216000000000"})",
         "Group 861", "t1"},
        {"handed back to another tenant's pool", R"({"_id": "861", "type": 6, "tenantid": "t2", "assign_how": 1,
             "directory": true, "name": {"first_display": "Group 861", "lc_first": "group 861"},
             "updated": "20261216000000000"})",
         "Group 861", "t2"},
    };
    GuestRoom room("7103", kLogId, 1, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteAll("group");
        TourIn861();
        Group("861", {"7103"});
        auto held = std::make_unique<DBACCESS::GroupPoolLease>("t1");
        ASSERT_TRUE(held->held());
        const std::size_t from = server->output().size();
        std::thread checkOut([&] { EXPECT_TRUE(room.groupRemove("", "")); });
        // Waiting once its first take is refused.
        bool waiting = false;
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             !waiting && std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(5)))
            waiting = server->output().find("findAndModify corvel.grouppool", from) != std::string::npos;
        EXPECT_TRUE(waiting) << "the check-out took no lease";
        Replace("mailbox", "861", c.meanwhile);
        held.reset();
        checkOut.join();
        const auto stored = StoredMailbox("861");
        EXPECT_EQ(FieldText(stored, "name.first_display"), c.firstName);
        EXPECT_EQ(FieldText(stored, "tenantid"), c.tenant);
        EXPECT_EQ(FieldText(stored, "directory"), "true");
        EXPECT_TRUE(Stored("grouppool").empty());
    }
}

// A pool mailbox goes back to the pool only when no stored entry of its group names a room, as a
// join counts them: a room listed without a member type, as a number or with blanks keeps it.
TEST_F(RoomGroupTest, APoolMailboxStaysWhileAnyEntryOfItsGroupNamesARoom) {
    Replace("hostel", "1", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"autocreatetenant": "tauto"}}})");
    struct Case {
        const char* what;
        const char* others;  // stored beside the room that checks out
        bool handedBack;
    };
    const Case cases[] = {
        {"a room without a member type", R"(, {"definition": "5001"})", false},
        {"a room stored as a number", R"(, {"definition": 5001, "type": 0})", false},
        {"a room with blanks", R"(, {"definition": " 5001 ", "type": 0})", false},
        {"entries that name no room", R"(, 5, " 5001", {"type": 0})", true},
        {"nothing", "", true},
    };
    GuestRoom room("7103", kLogId, 1, false);
    ASSERT_TRUE(room.found);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteAll("group");
        TourIn861();
        Insert("group", std::string(R"({"_id": "861", "type": 6, "members": [{"definition": "7103", "type": 0})") +
                            c.others + "]}");
        EXPECT_TRUE(room.groupRemove("", ""));
        const auto stored = StoredMailbox("861");
        EXPECT_EQ(FieldText(stored, "name.first_display"), c.handedBack ? "Group 861" : "Tour");
        EXPECT_EQ(FieldText(stored, "tenantid"), c.handedBack ? "tauto" : "t1");
        EXPECT_EQ(FindGroupMailbox("Tour"), c.handedBack ? "" : "861");
    }
}

TEST_F(RoomGroupTest, AGroupThatCannotBeReadIsNotJoined) {
    GroupMailbox("800");
    Group("800", {"7101", "7102"});
    GuestRoom room("7103", kLogId, 1, false);
    std::string mailbox;
    Faults().arm(TESTSUPPORT::FaultKind::ServerError, 2);  // the mailbox is read, the group is not
    GroupJoin outcome = GroupJoin::Joined;
    EXPECT_EQ(room.groupAdd(mailbox, "800", &outcome), "800");
    Faults().off();
    EXPECT_EQ(outcome, GroupJoin::DatabaseFailed);
    EXPECT_EQ(Members("800"), (std::vector<std::string>{"7101", "7102"}));
    EXPECT_TRUE(Traced("Unable to add 7103 to Group 800; Error: Could not read group from database."));
}

// Rooms of tenant t1 numbered from the first on, vacant, each loaded as a guest room.
class RoomGroupRaceTest : public RoomGroupTest {
protected:
    std::vector<std::unique_ptr<GuestRoom>> rooms;

    void AddRooms(int first, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string number = std::to_string(first + i);
            Insert("mailbox", R"({"_id": ")" + number + R"(", "type": 5, "tenantid": "t1", "room": {"occupied": false}})");
            rooms.push_back(std::make_unique<GuestRoom>(number, kLogId, 1, false));
            ASSERT_TRUE(rooms.back()->found) << number;
        }
    }
    // Free group mailboxes of the pool, named "Group <number>".
    void PoolMailboxes(int first, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string number = std::to_string(first + i);
            GroupMailbox(number, R"(, "assign_how": 1, "directory": true, "name": {"first_display": "Group )" + number +
                                     R"("})");
        }
    }
    // Two runs at once, one joining the first 50 rooms and one the next 50 to the group ids groupOf
    // gives a room's index; each room's answer and outcome.
    void JoinAtOnce(const std::function<std::string(std::size_t)>& groupOf) {
        outcomes.assign(rooms.size(), GroupJoin::UnusableId);
        answers.assign(rooms.size(), std::string());
        const auto run = [&](std::size_t from) {
            for (std::size_t i = from; i < from + 50; ++i) {
                std::string mailbox;
                answers[i] = rooms[i]->groupAdd(mailbox, groupOf(i), &outcomes[i]);
            }
        };
        TESTSUPPORT::AtOnce([&] { run(0); }, [&] { run(50); });
    }
    std::vector<GroupJoin> outcomes;
    std::vector<std::string> answers;

    // One round over pool group 7000 under that first name: its last member, the first room, checks
    // out (the mailbox going back to the pool, for tenant t1) while the other run does its part;
    // what that run answered.
    std::string WhileTheLastMemberLeaves(const std::string& firstName, const std::function<std::string()>& other) {
        Replace("hostel", "1", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"autocreatetenant": "t1"}}})");
        DeleteAll("group");
        Delete("mailbox", R"({"_id": "7000"})");
        GroupMailbox("7000", R"(, "assign_how": 1, "directory": false, "last_assigned": "20260101000000000",
                                "name": {"first_display": ")" + firstName + R"(", "lc_first": ")" +
                                 PLUTIL::ToLower(firstName) + R"("})");
        Group("7000", {rooms[0]->room});
        std::string answer;
        TESTSUPPORT::AtOnce([&] { EXPECT_TRUE(rooms[0]->groupRemove("", "")); }, [&] { answer = other(); });
        return answer;
    }

    static std::vector<std::string> Sorted(std::vector<std::string> texts) {
        std::sort(texts.begin(), texts.end());
        return texts;
    }
};

// Two runs join 50 rooms each to one group that does not exist yet: every room is listed once, as
// each answer said.
TEST_F(RoomGroupRaceTest, TwoRunsJoiningRoomsToOneGroupAtOnceKeepEveryRoom) {
    GroupMailbox("880");
    AddRooms(5000, 100);
    JoinAtOnce([](std::size_t) { return std::string("880"); });
    std::vector<std::string> all;
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        all.push_back(rooms[i]->room);
        EXPECT_EQ(answers[i], "880") << rooms[i]->room;
        EXPECT_EQ(outcomes[i], GroupJoin::Joined) << rooms[i]->room;
    }
    EXPECT_EQ(Sorted(Members("880")), Sorted(all));
    EXPECT_EQ(Stored("group").size(), 1u);
}

// One run joins 50 rooms to a group while another takes 50 other rooms out of it, one by one.
TEST_F(RoomGroupRaceTest, RoomsLeavingAGroupWhileOthersJoinIt) {
    GroupMailbox("880");
    AddRooms(5000, 100);
    std::vector<std::string> leaving;
    for (std::size_t i = 50; i < rooms.size(); ++i) leaving.push_back(rooms[i]->room);
    Group("880", leaving);
    std::vector<GroupJoin> outcomes(50, GroupJoin::UnusableId);
    std::vector<int> left(50, 0);
    TESTSUPPORT::AtOnce(
        [&] {
            for (std::size_t i = 0; i < 50; ++i) {
                std::string mailbox;
                rooms[i]->groupAdd(mailbox, "880", &outcomes[i]);
            }
        },
        [&] {
            for (std::size_t i = 0; i < 50; ++i) left[i] = rooms[50 + i]->groupRemove("880", "880") ? 1 : 0;
        });
    std::vector<std::string> joined;
    for (std::size_t i = 0; i < 50; ++i) {
        joined.push_back(rooms[i]->room);
        EXPECT_EQ(outcomes[i], GroupJoin::Joined) << rooms[i]->room;
        EXPECT_EQ(left[i], 1) << rooms[50 + i]->room;
    }
    EXPECT_EQ(Sorted(Members("880")), Sorted(joined));
}

// Two runs start 50 new groups each from one pool of 100 free group mailboxes: every group gets a
// mailbox of its own, renamed after it and listing its room alone.
TEST_F(RoomGroupRaceTest, TwoRunsTakingPoolMailboxesAtOnceNeverShareOne) {
    PoolMailboxes(900, 100);
    AddRooms(5000, 100);
    JoinAtOnce([](std::size_t i) { return "Pool" + std::to_string(i); });
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        SCOPED_TRACE("room " + rooms[i]->room + " given " + answers[i]);
        EXPECT_EQ(outcomes[i], GroupJoin::Joined);
        ASSERT_FALSE(answers[i].empty());
        distinct.insert(answers[i]);
        EXPECT_EQ(Members(answers[i]), (std::vector<std::string>{rooms[i]->room}));
        EXPECT_EQ(FieldText(StoredMailbox(answers[i]), "name.first_display"), "Pool" + std::to_string(i));
    }
    EXPECT_EQ(distinct.size(), rooms.size()) << "a pool mailbox was given to two groups";
}

// Two runs start the same 50 new groups at once, each with a room of its own, from one pool: every
// group ends with one mailbox listing both rooms, and every mailbox a run gave back is in the
// pool as it was.
TEST_F(RoomGroupRaceTest, TwoRunsStartingTheSameNewGroupsAtOnceEndWithOneMailboxEach) {
    PoolMailboxes(900, 100);
    AddRooms(5000, 100);
    JoinAtOnce([](std::size_t i) { return "Tour " + std::to_string(i % 50); });
    std::set<std::string> used;
    for (std::size_t i = 0; i < 50; ++i) {
        const std::string groupId = "Tour " + std::to_string(i);
        SCOPED_TRACE(groupId + " given " + answers[i] + " and " + answers[50 + i]);
        EXPECT_EQ(outcomes[i], GroupJoin::Joined);
        EXPECT_EQ(outcomes[50 + i], GroupJoin::Joined);
        ASSERT_FALSE(answers[i].empty());
        EXPECT_EQ(answers[50 + i], answers[i]);
        EXPECT_EQ(Stored("mailbox", R"({"name.first_display": ")" + groupId + R"("})").size(), 1u);
        EXPECT_EQ(Sorted(Members(answers[i])), Sorted({rooms[i]->room, rooms[50 + i]->room}));
        EXPECT_EQ(FindGroupMailbox(groupId), answers[i]);
        used.insert(answers[i]);
    }
    for (int i = 0; i < 100; ++i) {
        const std::string number = std::to_string(900 + i);
        if (used.count(number) == 0) ExpectFreeAsLaid(number);
    }
}

// Rounds of one pool mailbox: one run checks its last member out (the mailbox goes back to the
// pool) while another starts a new group, trying until the pool gives it that mailbox. The take
// is never undone by the hand-back.
TEST_F(RoomGroupRaceTest, AHandBackNeverUndoesATakeOfTheSameMailbox) {
    AddRooms(5000, 2);
    GuestRoom& starting = *rooms[1];
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string groupId = "New " + std::to_string(round);
        const std::string answer = WhileTheLastMemberLeaves("Old", [&] {
            std::string given;
            for (int tries = 0; tries < 2000 && given.empty(); ++tries) {
                std::string mailbox;
                given = starting.groupAdd(mailbox, groupId);
            }
            return given;
        });
        ASSERT_EQ(answer, "7000");
        const auto taken = StoredMailbox("7000");
        EXPECT_EQ(FieldText(taken, "name.first_display"), groupId);
        EXPECT_NE(FieldText(taken, "last_assigned"), "");
        EXPECT_NE(FieldText(taken, "last_assigned"), "20260101000000000");
        EXPECT_EQ(FieldText(taken, "directory"), "false");
        EXPECT_EQ(FieldText(taken, "tenantid"), "t1");
        EXPECT_EQ(Members("7000"), (std::vector<std::string>{starting.room}));
        if (HasFailure()) break;
    }
}

// Rounds of one pool group: one run checks its last member out (the mailbox would go back to the
// pool) while another room joins the group by its name. The joining room always ends in the
// group's mailbox, found by the group's name.
TEST_F(RoomGroupRaceTest, ARoomJoiningAPoolGroupByNameWhileItsLastMemberLeavesKeepsIt) {
    AddRooms(5000, 2);
    GuestRoom& joining = *rooms[1];
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string answer = WhileTheLastMemberLeaves("Tour", [&] {
            std::string mailbox;
            return joining.groupAdd(mailbox, "Tour");
        });
        ASSERT_EQ(answer, "7000");
        EXPECT_EQ(FindGroupMailbox("Tour"), "7000");
        EXPECT_EQ(Members("7000"), (std::vector<std::string>{joining.room}));
        if (HasFailure()) break;
    }
}

// A group mailbox handed out by name or from the pool answers Joined only when the mailbox and its
// group listing the room are stored; each database command failing in turn.
TEST_F(RoomGroupTest, AGroupMailboxHandedOutIsJoinedOnlyWhenItsGroupIsStored) {
    struct Case {
        const char* groupId;
        const char* number;
        const char* extra;
        const char* firstName;  // stored once handed out
        std::vector<std::string> listed = {};  // the group's members before, when it has one
    };
    const Case cases[] = {
        {"Smith", "810", R"(, "name": {"first_display": "Smith", "lc_first": "smith"})", "Smith"},
        {"Jones", "821", R"(, "assign_how": 1, "directory": true, "name": {"first_display": "Group 821"})", "Jones"},
        // Found by name with a group of its own: the room goes in first, and out again when the
        // mailbox is not written.
        {"Brown", "812", R"(, "name": {"first_display": "Brown", "lc_first": "brown"})", "Brown", {"7101"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groupId);
        std::string mailbox;
        GroupJoin outcome = GroupJoin::UnusableId;
        SweepFaults(
            [&] {
                Delete("mailbox", R"({"_id": ")" + std::string(c.number) + R"("})");
                DeleteAll("group");
                GroupMailbox(c.number, c.extra);
                if (!c.listed.empty()) Group(c.number, c.listed);
            },
            [&] {
                mailbox = "stale";
                outcome = GroupJoin::UnusableId;
                ValidateGroupID(mailbox, c.groupId, "t1", kLogId, "7103", &outcome);
            },
            [&](const Fault& fault) {
                SCOPED_TRACE(fault.Name());
                if (outcome == GroupJoin::Joined) {
                    EXPECT_EQ(mailbox, c.number);
                    std::vector<std::string> members = c.listed;
                    members.push_back("7103");
                    EXPECT_EQ(Members(c.number), members);
                    EXPECT_EQ(FieldText(StoredMailbox(c.number), "name.first_display"), c.firstName);
                    EXPECT_EQ(FieldText(StoredMailbox(c.number), "last_assigned").size(), 17u);
                } else {
                    EXPECT_EQ(outcome, GroupJoin::DatabaseFailed);
                    EXPECT_EQ(mailbox, "");
                    // A group never lists the room while its mailbox was not handed out.
                    if (!fault.closed) {
                        EXPECT_EQ(Members(c.number), c.listed);
                    }
                }
            },
            FaultRuns());
    }
}

// Leaving one group succeeds only when the group no longer lists the room: the look-up of the
// group mailbox, the group's read and its update each failing in turn.
TEST_F(RoomGroupTest, LeavingOneGroupSucceedsOnlyWhenTheGroupNoLongerListsTheRoom) {
    GuestRoom room("7103", kLogId, 1, false);
    ASSERT_TRUE(room.found);
    bool left = false;
    int failed = 0;
    SweepFaults(
        [&] {
            Delete("mailbox", R"({"_id": "800"})");
            DeleteAll("group");
            GroupMailbox("800", R"(, "name": {"first_display": "Berg", "lc_first": "berg"})");
            Group("800", {"7101", "7103"});
        },
        [&] { left = room.groupRemove("Berg", "Berg"); },
        [&](const Fault& fault) {
            SCOPED_TRACE(fault.Name());
            const std::vector<std::string> members = Members("800");
            if (left) {
                EXPECT_EQ(members, (std::vector<std::string>{"7101"}));
            } else {
                ++failed;
                EXPECT_EQ(members, (std::vector<std::string>{"7101", "7103"}));
            }
        },
        FaultRuns());
    EXPECT_GT(failed, 0);
}
