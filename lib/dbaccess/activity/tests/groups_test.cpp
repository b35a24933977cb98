/*
 * Exercises the group member store against a test database seeded from groups.json. It covers
 * PLMemberIndex on its own, PLGroup reads, writes and single-member changes, the group-wide
 * search, copy and removal functions, and MailboxPostRequest. Each fixture test changes data
 * through these types and then inspects the raw stored document through raw_, so key order,
 * untouched keys and odd list elements are compared exactly as stored. Failures are provoked with
 * FailCommandWith and ServerDown, and checked through return codes, the error text and the trace.
 * Emptying a group can also insert a mailbox deletion task, which is checked in the tasksmailbox
 * collection.
 */
#include "dbaccess/plgroup.h"

#include <functional>
#include <memory>
#include <vector>

#include "dbaccess/mailboxtasks.h"
#include "testsupport/at_once.h"
#include "traced_testutil.h"

using namespace DBACCESS;
using namespace ACTIVITYTEST;

namespace {

// Builds a member with the definition passed through untouched, so blanks and case reach Add and
// Write as given. Type -1 gives a member that Add refuses, as the case passing -1 below shows.
PLMember Member(const std::string& definition, int32_t type = kRoomMemberType) {
    PLMember m;
    m.definition = definition;
    m.type.Set(type, true);
    return m;
}

// Collects each held definition in iteration order, so a comparison checks both which members
// stayed and their order. It reports what the index holds, which after FromArray may differ from
// the stored text ("Abc " comes back as "Abc").
std::vector<std::string> Definitions(const PLMemberIndex& index) {
    std::vector<std::string> texts;
    for (const auto& m : index) texts.push_back(m.definition.value);
    return texts;
}

// Fixture that seeds groups.json before each test and gives raw access to the stored group
// documents by _id.
class GroupTest : public TracedDbTest {
protected:
    std::vector<std::string> Fixtures() const override { return {"groups.json"}; }
    // Returns the stored document as text, or an empty string when no group has that _id, which
    // the claim-release test relies on.
    std::string Group(const std::string& id) { return raw_->FindOne("group", R"({"_id": ")" + id + R"("})"); }
    // Walks members.0, members.1 and so on until FieldOf finds no element at that position,
    // collecting each element's definition. For a group stored as [101, 102] it pushes "101" and
    // "102", finds nothing at position 2 and stops. A non-object element still adds an entry,
    // which is whatever TextOf yields for it.
    std::vector<std::string> MemberTexts(const std::string& id) {
        std::vector<std::string> texts;
        const std::string doc = Group(id);
        // The loop has no bound of its own; it ends only when FieldOf returns empty for a position
        // past the end of the list.
        for (int i = 0;; ++i) {
            const std::string text = TextOf(doc, "members." + std::to_string(i) + ".definition");
            if (dbtest::FieldOf(doc, "members." + std::to_string(i)).empty()) break;
            texts.push_back(text);
        }
        return texts;
    }
};

}  // namespace

// Add refuses a definition equal to a held one after trimming both sides and ignoring case. It
// also refuses a blank definition and a member of type -1. It accepts "1011" beside "101", and
// "abd" beside "abc" with another type, so the match is whole-text, not a prefix.
TEST(PLMemberIndexTest, AddRefusesEmptyUnsetAndDuplicateMembers) {
    struct Case {
        std::vector<std::string> held;
        PLMember added;
        int result;
    };
    const Case cases[] = {
        {{" 101 "}, Member("101"), DB_ENTRY_REFUSED},
        {{"101"}, Member(" 101 "), DB_ENTRY_REFUSED},
        {{"abc"}, Member("ABC"), DB_ENTRY_REFUSED},
        {{}, Member("   "), DB_ENTRY_REFUSED},
        {{}, Member("101", -1), DB_ENTRY_REFUSED},
        {{"101"}, Member("1011"), DB_OK},
        {{"abc"}, Member("abd", 3), DB_OK},
    };
    // Each case starts from a fresh index, so the held members of one case never affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added.definition.value);
        PLMemberIndex index;
        // The held members must themselves be accepted; ASSERT ends the case if one is refused,
        // since its expectation would then be meaningless.
        for (const auto& h : c.held) ASSERT_EQ(index.Add(Member(h)), DB_OK);
        EXPECT_EQ(index.Add(c.added), c.result);
        // Size grows by one exactly when Add returns DB_OK, which proves a refused Add leaves the
        // index as it was.
        EXPECT_EQ(index.size(), c.held.size() + (c.result == DB_OK ? 1 : 0));
    }
}

TEST(PLMemberIndexTest, RemoveTakesEveryMatchAndKeepsTheOrder) {
    PLMemberIndex stored;
    Poco::MongoDB::Array::Ptr array = new Poco::MongoDB::Array();
    const char* defs[] = {"101", "102", "Abc ", "103"};
    for (int i = 0; i < 4; ++i) array->add(std::to_string(i), Member(defs[i]).ToDocument());
    stored.FromArray(array);
    ASSERT_EQ(Definitions(stored), (std::vector<std::string>{"101", "102", "Abc", "103"}));
    // Remove matches without regard to case and returns true when it took something out; the
    // second Remove of "101" finds nothing and returns false.
    EXPECT_TRUE(stored.Remove("ABC"));
    EXPECT_TRUE(stored.Remove("101"));
    EXPECT_FALSE(stored.Remove("101"));
    EXPECT_FALSE(stored.Remove(" 102"));  // the given text is not trimmed
    EXPECT_EQ(Definitions(stored), (std::vector<std::string>{"102", "103"}));
    // ToArray renumbers from zero. After two removals "103" sits at key "1", not at its old key
    // "3".
    const Poco::MongoDB::Array::Ptr written = stored.ToArray();
    EXPECT_EQ(written->size(), 2u);
    EXPECT_EQ(written->Poco::MongoDB::Document::get<Poco::MongoDB::Document::Ptr>("1")->get<std::string>("definition"),
              "103");
}

// The constructor with an id reads the group. A read group drops entries it refuses. Its type
// ignores Set, and Write puts back the renumbered members while keeping the other stored keys in
// their stored order.
TEST_F(GroupTest, ReadDropsRefusedMembersAndTheWriteRenumbersAndKeepsOtherKeys) {
    PLGroup group("mixed");
    ASSERT_EQ(group.groupId, "mixed");
    EXPECT_EQ(group.type.value, 6);
    // " 301 " kept once; the string, the empty definition and the member without a type dropped.
    EXPECT_EQ(Definitions(group.members), (std::vector<std::string>{" 301 ", "303"}));
    group.type.Set(9, true);
    EXPECT_EQ(group.type.value, 6) << "the type of a read group is read-only";

    ASSERT_TRUE(group.members.Remove("301"));
    ASSERT_EQ(group.members.Add(Member("304", 0)), DB_OK);
    // The error is preset to a non-empty value, so the check below proves a successful Write
    // clears it rather than leaving it alone.
    std::string error = "stale";
    ASSERT_EQ(group.Write(error), DB_OK) << error;
    EXPECT_EQ(error, "");
    const std::string doc = Group("mixed");
    // The owner key survives the write and keeps its place between type and members.
    EXPECT_EQ(dbtest::NamesOf(doc), (std::vector<std::string>{"_id", "type", "owner", "members"}));
    EXPECT_EQ(MemberTexts("mixed"), (std::vector<std::string>{"303", "304"}));
    // FieldOf wraps the value under "v". The fixture's type 4 for "303" is written back unchanged,
    // while the member added with type 0 keeps 0.
    EXPECT_EQ(dbtest::FieldOf(doc, "members.0"),
              R"({ "v" : { "definition" : "303", "type" : { "$numberInt" : "4" } } })");
    EXPECT_EQ(TextOf(doc, "owner"), "pms");
}

// Constructing with an id that has no stored group leaves type at -1 and groupId empty. The caller
// must set groupId before Write creates the document, and the member's blanks are gone in what is
// stored.
TEST_F(GroupTest, ANewGroupIsCreatedByItsFirstWriteInTheStoredLayout) {
    PLGroup group("g9");
    EXPECT_EQ(group.type.value, -1);
    EXPECT_EQ(group.groupId, "");
    group.groupId = "g9";
    group.type.Set(kRoomGroupType, true);
    ASSERT_EQ(group.members.Add(Member(" 7101 ")), DB_OK);
    std::string error;
    ASSERT_EQ(group.Write(error), DB_OK) << error;
    const std::string doc = Group("g9");
    // The server orders the fields of an upserted document by name.
    EXPECT_EQ(dbtest::NamesOf(doc), (std::vector<std::string>{"_id", "members", "type"}));
    // kRoomGroupType is stored as the number 6, the type that the searches and changes below act
    // on.
    EXPECT_EQ(dbtest::FieldOf(doc, "type"), Int(6));
    EXPECT_EQ(dbtest::FieldOf(doc, "members.0"),
              R"({ "v" : { "definition" : "7101", "type" : { "$numberInt" : "0" } } })");
}

// Read with an empty id gives DB_NO_CONNECTION, and an unknown id gives DB_NOT_FOUND with type
// left at -1. A group whose id is still empty is refused by Write with DB_NO_CONNECTION.
TEST_F(GroupTest, ReadAndWriteFailures) {
    std::string error;
    PLGroup group;
    EXPECT_EQ(group.Read("", error), DB_NO_CONNECTION);
    EXPECT_EQ(group.Read("nosuch", error), DB_NOT_FOUND);
    EXPECT_EQ(group.type.value, -1);
    EXPECT_EQ(group.Write(error), DB_NO_CONNECTION) << "a group without an id is never written";

    // A failed find is reported by Read as DB_NOT_FOUND with non-empty error text and a trace line
    // naming PLGroup::Read. The very next Read of g1 succeeds.
    raw_->FailCommandWith("find", 2, 1);
    EXPECT_EQ(group.Read("g1", error), DB_NOT_FOUND);
    EXPECT_NE(error, "");
    EXPECT_TRUE(Traced("DBACCESS::PLGroup::Read(")) << TraceNow();

    ASSERT_EQ(group.Read("g1", error), DB_OK);
    raw_->FailCommandWith("update", 2, 1);
    EXPECT_EQ(group.Write(error), DB_WRITE_FAILED);
    EXPECT_NE(error, "");

    // Once the server is down, constructing a group leaves type at -1 and an explicit Read reports
    // DB_NO_CONNECTION.
    ServerDown();
    PLGroup unread("g1");
    EXPECT_EQ(unread.type.value, -1);
    EXPECT_EQ(unread.Read("g1", error), DB_NO_CONNECTION);
}

// Writing an empty group whose mailbox has the same _id and the description "PMS Created",
// compared without regard to case but with blanks kept, inserts one deletion task. Its delay in
// minutes is the one shown per tenant. A zero or blank override, no override, a member left in the
// group, a trailing blank or another description all give no task.
TEST_F(GroupTest, AnEmptiedPmsCreatedGroupSchedulesTheDeletionOfItsMailbox) {
    struct Case {
        const char* what;
        const char* description;
        const char* tenant;
        bool withMember;
        int minutes;  // 0: no task
    };
    const Case cases[] = {
        {"text override", "PMS Created", "tdel30", false, 30},
        {"number override, description in capitals", "PMS CREATED", "tdel5", false, 5},
        {"a group with members", "PMS Created", "tdel30", true, 0},
        {"override 0", "PMS Created", "tdel0", false, 0},
        {"override blank", "PMS Created", "tdelempty", false, 0},
        {"no override", "PMS Created", "tnone", false, 0},
        {"trailing blank in the description", "PMS CREATED ", "tdel30", false, 0},
        {"a mailbox made by hand", "Manual", "tdel30", false, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The tasks collection is dropped each case, so FindAll sees only the task this case's
        // Write made.
        raw_->Command("corvel", R"({"drop": "tasksmailbox"})");
        // Ids run 601, 602 and so on, giving each case its own mailbox and group, so inserts never
        // collide.
        const std::string number = std::to_string(600 + ++n);
        raw_->Insert("mailbox", R"({"_id": ")" + number + R"(", "type": 6, "description": ")" + c.description +
                                    R"(", "tenantid": ")" + c.tenant + R"("})");
        PLGroup group;
        group.groupId = number;
        group.type.Set(kRoomGroupType, true);
        if (c.withMember) group.members.Add(Member("7101"));
        std::string error;
        ASSERT_EQ(group.Write(error), DB_OK) << error;
        const auto tasks = raw_->FindAll("tasksmailbox");
        if (c.minutes == 0) {
            EXPECT_TRUE(tasks.empty());
            continue;
        }
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(TextOf(tasks[0], "mailbox"), number);
        EXPECT_EQ(dbtest::FieldOf(tasks[0], "tasktype"), Int(1));
        // The delay converts minutes to task time as minutes × kTaskHour / 60. For the tdel30 case
        // that is 30 × kTaskHour / 60, half a kTaskHour ahead; start equals scheduled.
        ExpectAhead(TextOf(tasks[0], "scheduled"), static_cast<uint64_t>(c.minutes) * kTaskHour / 60);
        EXPECT_EQ(TextOf(tasks[0], "start"), TextOf(tasks[0], "scheduled"));
        const std::string line = "00000005 DBACCESS::PLGroup::Write(";
        const std::string text = ") Group mailbox " + number + " to be deleted in " + std::to_string(c.minutes) + " minutes.";
        // WaitForTrace is given the registry directory and the expected message. What it returns
        // must hold both the message, with the mailbox id and minutes, and the prefix naming
        // PLGroup::Write.
        const std::string trace = TESTSUPPORT::WaitForTrace(registry_->dir().path(), text);
        EXPECT_NE(trace.find(text), std::string::npos) << trace;
        EXPECT_NE(trace.find(line), std::string::npos) << trace;
    }
}

// The mailbox qualifies for a deletion task, but the task's insert is made to fail. Write still
// returns DB_OK and passes the task's error text back through error. No task is stored, and the
// failure is traced with the mailbox id.
TEST_F(GroupTest, AFailedDeletionTaskIsLoggedAndTheWriteStillSucceeds) {
    raw_->Insert("mailbox", R"({"_id": "700", "type": 6, "description": "PMS Created", "tenantid": "tdel30"})");
    raw_->FailCommandWith("insert", 2, 1);
    PLGroup group;
    group.groupId = "700";
    group.type.Set(kRoomGroupType, true);
    std::string error;
    EXPECT_EQ(group.Write(error), DB_OK);
    EXPECT_NE(error, "") << "the task's error text is passed back";
    EXPECT_EQ(raw_->CountAll("tasksmailbox"), 0);
    EXPECT_TRUE(Traced("Error scheduling deletion of group mailbox 700; Error: ")) << TraceNow();
}

// The search matches the stored definition exactly, so " 101" finds only g4, and it returns only
// groups of type 6. An empty or unknown member gives an empty set.
TEST_F(GroupTest, GroupsWithAMemberAreFoundExactlyAndOnlyOfTypeSix) {
    EXPECT_EQ(FindGroupsWithMember("101", "group"), (GroupIdSet{"g1", "g2", "g5"}));
    EXPECT_EQ(FindGroupsWithMember(" 101", "group"), (GroupIdSet{"g4"}));
    EXPECT_EQ(FindGroupsWithMember("", "group"), GroupIdSet());
    EXPECT_EQ(FindGroupsWithMember("999", "group"), GroupIdSet());

    // After a failed find the search returns an empty set and traces the failure. The next call is
    // unaffected: the removal still changes three groups.
    raw_->FailCommandWith("find", 2, 1);
    EXPECT_EQ(FindGroupsWithMember("101", "group"), GroupIdSet());
    EXPECT_TRUE(Traced("DBACCESS::FindGroupsWithMember(")) << TraceNow();
    EXPECT_EQ(RemoveMemberFromGroups("101", "group"), 3u) << "the next search works again";
    ServerDown();
    EXPECT_EQ(FindGroupsWithMember("102", "group"), GroupIdSet());
}

// The copy appends the new member with type 0 to each type-6 group holding the old one, skipping
// groups that already hold it. It returns how many groups changed, keeps other keys such as owner,
// and adds nowhere for a blank new member. The removal returns how many groups it changed and
// leaves g3 (type 7) alone.
TEST_F(GroupTest, CopyAddsTheNewMemberOnceAndRemoveEmptiesGroups) {
    EXPECT_EQ(CopyMemberInGroups("101", "205", "group"), 2u) << "g5 holds 205 already";
    EXPECT_EQ(MemberTexts("g1"), (std::vector<std::string>{"101", "102", "205"}));
    EXPECT_EQ(dbtest::FieldOf(Group("g1"), "members.2.type"), Int(0));
    EXPECT_EQ(MemberTexts("g2"), (std::vector<std::string>{"101", "205"}));
    EXPECT_EQ(TextOf(Group("g2"), "owner"), "pms");
    EXPECT_EQ(CopyMemberInGroups("101", "205", "group"), 0u);
    EXPECT_EQ(CopyMemberInGroups("101", "  ", "group"), 0u);

    EXPECT_EQ(RemoveMemberFromGroups("101", "group"), 3u);
    EXPECT_EQ(MemberTexts("g1"), (std::vector<std::string>{"102", "205"}));
    EXPECT_EQ(MemberTexts("g5"), (std::vector<std::string>{"205"}));
    EXPECT_EQ(MemberTexts("g3"), (std::vector<std::string>{"101"})) << "type 7 is left alone";
    EXPECT_EQ(RemoveMemberFromGroups("101", "group"), 0u);
    EXPECT_EQ(RemoveMemberFromGroups("205", "group"), 3u);
    EXPECT_EQ(MemberTexts("g2"), std::vector<std::string>());
    // An emptied group keeps its members key as an empty list rather than losing it.
    EXPECT_EQ(dbtest::FieldOf(Group("g2"), "members"), R"({ "v" : [  ] })");
}

// Members change one by one; whatever else the group stores, odd elements of its list included,
// stays as stored.
TEST_F(GroupTest, MembersChangeOneByOneAndEverythingElseStaysAsStored) {
    std::string error;
    PLGroup group;
    group.groupId = "mixed";
    // The group is never read here: AddMember works on the stored list itself. It appends after
    // the six stored elements, at position 6, and leaves the "not a member" string at position 1.
    ASSERT_EQ(group.AddMember(Member("304"), error), DB_OK) << error;
    std::string doc = Group("mixed");
    EXPECT_EQ(dbtest::NamesOf(doc), (std::vector<std::string>{"_id", "type", "owner", "members"}));
    EXPECT_EQ(dbtest::FieldOf(doc, "members.1"), R"({ "v" : "not a member" })");
    EXPECT_EQ(dbtest::FieldOf(doc, "members.6"),
              R"({ "v" : { "definition" : "304", "type" : { "$numberInt" : "0" } } })");
    // A member already listed, even with blanks around it, and a blank member make AddMember
    // return 2 without writing.
    for (const char* listed : {"304", " 303 ", "301"}) EXPECT_EQ(group.AddMember(Member(listed), error), 2) << listed;
    EXPECT_EQ(group.AddMember(Member("  "), error), 2);

    bool removed = false;
    // The removed flag is set through the pointer only when an entry was actually taken out.
    ASSERT_EQ(group.RemoveMember("301", error, &removed), DB_OK) << error;
    EXPECT_TRUE(removed);
    // ReplaceMember rewrites the definition in place and keeps that entry's stored type. A second
    // replace of "303" returns 2 because it is no longer listed.
    ASSERT_EQ(group.ReplaceMember("303", "305", error), DB_OK) << error;
    EXPECT_EQ(group.ReplaceMember("303", "306", error), 2) << "no longer listed";
    doc = Group("mixed");
    // Taking out the 301 entry shifted the stored string from position 1 to 0, while the odd
    // element itself stayed as stored.
    EXPECT_EQ(dbtest::FieldOf(doc, "members.0"), R"({ "v" : "not a member" })");
    EXPECT_EQ(dbtest::FieldOf(doc, "members.3"),
              R"({ "v" : { "definition" : "305", "type" : { "$numberInt" : "4" } } })");
    // Reading the group back yields only the entries it accepts, "305" and "304", in stored order.
    EXPECT_EQ(Definitions(PLGroup("mixed").members), (std::vector<std::string>{"305", "304"}));
    // Replacing with a member that is already listed drops the old entry instead of listing the
    // new one twice.
    ASSERT_EQ(group.ReplaceMember("305", "304", error), DB_OK) << "listed already: the old one goes";
    EXPECT_EQ(Definitions(PLGroup("mixed").members), (std::vector<std::string>{"304"}));
    EXPECT_EQ(TextOf(Group("mixed"), "owner"), "pms");

    // A missing group is made by its first member, in the layout of a first write.
    PLGroup fresh;
    // Unlike a first Write, whose upserted keys come back ordered by name, AddMember creates the
    // group with _id, type, members in that order. It stores type 6 although group type was never
    // set here.
    fresh.groupId = "g9";
    ASSERT_EQ(fresh.AddMember(Member(" 7101 "), error), DB_OK) << error;
    doc = Group("g9");
    EXPECT_EQ(dbtest::NamesOf(doc), (std::vector<std::string>{"_id", "type", "members"}));
    EXPECT_EQ(dbtest::FieldOf(doc, "type"), Int(6));
    EXPECT_EQ(dbtest::FieldOf(doc, "members.0"),
              R"({ "v" : { "definition" : "7101", "type" : { "$numberInt" : "0" } } })");

    // An empty group is claimed once; one with a member, never.
    PLGroup claim;
    // Claiming a missing group creates it. The second claim on g10 and a claim on g1, which holds
    // members, return 2. g2 can be claimed once the removal of 101 leaves it empty.
    claim.groupId = "g10";
    EXPECT_EQ(claim.ClaimEmpty(Member("7102"), error), DB_OK) << error;
    EXPECT_EQ(claim.ClaimEmpty(Member("7103"), error), 2);
    claim.groupId = "g1";
    EXPECT_EQ(claim.ClaimEmpty(Member("7103"), error), 2);
    ASSERT_EQ(RemoveMemberFromGroups("101", "group"), 3u);
    claim.groupId = "g2";
    EXPECT_EQ(claim.ClaimEmpty(Member("7103"), error), DB_OK) << "emptied";
    EXPECT_EQ(MemberTexts("g2"), (std::vector<std::string>{"7103"}));
    EXPECT_EQ(MemberTexts("g10"), (std::vector<std::string>{"7102"}));

    // The database failing the read or the update: nothing changed, and the failure told.
    for (const char* command : {"find", "update"}) {
        SCOPED_TRACE(command);
        raw_->FailCommandWith(command, 2, 1);
        EXPECT_EQ(group.AddMember(Member("400"), error), DB_WRITE_FAILED);
        EXPECT_NE(error, "");
        raw_->FailCommandWith(command, 2, 1);
        EXPECT_EQ(group.RemoveMember("304", error), DB_WRITE_FAILED);
        EXPECT_EQ(Definitions(PLGroup("mixed").members), (std::vector<std::string>{"304"}));
    }
}

// Every change decides on the stored members as the record reads them: an entry naming the member
// (trimmed, without regard to case, filtered characters dropped, a number as its digits), listed
// by the record or not, counts as listed, is taken out or replaced. Everything else stays as
// stored; a change with nothing to write sends no update.
TEST_F(GroupTest, ChangesDecideOnTheStoredMembersAsTheRecordReadsThem) {
    enum Op { Add, Remove, Replace };
    struct Case {
        const char* what;
        const char* members;  // stored
        Op op;
        const char* definition;
        const char* replacement;
        int result;
        const char* after;  // stored afterwards; null: as before
    };
    const Case cases[] = {
        {"join, listed without a type", R"([{"definition": "1203"}, {"definition": "1999", "type": 0}])", Add, "1203",
         "", DB_ENTRY_REFUSED, nullptr},
        {"join, listed with a type that is no number", R"([5, {"definition": "1203", "type": "x"}])", Add, "1203", "",
         DB_ENTRY_REFUSED, nullptr},
        {"join, listed as a number", R"([{"definition": 1203, "type": 0}])", Add, "1203", "", DB_ENTRY_REFUSED, nullptr},
        {"join, listed with a tab", R"([{"definition": "1203\t", "type": 0}])", Add, "1203", "", DB_ENTRY_REFUSED,
         nullptr},
        {"join beside odd entries", R"([" 1203 ", 5, {"definition": "1999"}])", Add, " 1203", "", DB_OK,
         R"([" 1203 ", 5, {"definition": "1999"}, {"definition": "1203", "type": 0}])"},
        {"replaced by itself", R"([{"definition": "101", "type": 0, "note": "x"}, 5])", Replace, "101", "101", DB_OK,
         nullptr},
        {"replaced by itself in other case and blanks", R"([{"definition": "abc", "type": 2}])", Replace, "abc",
         " ABC ", DB_OK, nullptr},
        {"replaced, stored with a tab", R"([{"note": "n", "definition": "101\t", "type": 3}, {"definition": "102"}])",
         Replace, "101", " 105 ", DB_OK, R"([{"note": "n", "definition": "105", "type": 3}, {"definition": "102"}])"},
        {"replaced, stored as a number", R"([{"definition": 101, "type": {"$numberLong": "1"}}, " 101"])", Replace,
         "101", "105", DB_OK, R"([{"definition": "105", "type": {"$numberLong": "1"}}, " 101"])"},
        {"replaced, listed twice", R"([{"definition": " 101", "type": 0}, {"definition": "101", "type": 1}])", Replace,
         "101", "105", DB_OK, R"([{"definition": "105", "type": 0}])"},
        {"replaced by one listed without a type", R"([{"definition": "101", "type": 0}, {"definition": "105"}])",
         Replace, "101", "105", DB_OK, R"([{"definition": "105"}])"},
        {"replaced, not listed", R"([{"definition": "102", "type": 0}])", Replace, "101", "105", DB_ENTRY_REFUSED,
         nullptr},
        {"left, stored as a number", R"([{"definition": 7103, "type": 0}, {"definition": "7101", "type": 0}])", Remove,
         "7103", "", DB_OK, R"([{"definition": "7101", "type": 0}])"},
        {"left, without a type and with control bytes", R"([{"definition": "7103"}, 5, {"definition": "71\u000103"}])",
         Remove, "7103", "", DB_OK, "[5]"},
        {"left, in other case and blanks", R"([{"definition": " 12A ", "type": 0}, {"definition": "12a", "type": 1}])",
         Remove, "12a", "", DB_OK, "[]"},
        {"left, not listed", R"([{"definition": "7101", "type": 0}, "7103"])", Remove, "7103", "", DB_OK, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The "odd" group is deleted before each case, so the insert below starts from the case's
        // own member list.
        raw_->Command("corvel", R"({"delete": "group", "deletes": [{"q": {"_id": "odd"}, "limit": 0}]})");
        raw_->Insert("group", std::string(R"({"_id": "odd", "type": 6, "owner": "pms", "members": )") + c.members + "}");
        // This is the snapshot for cases that must change nothing. A sent update would meet the
        // armed failure and change the result, so these cases also prove no update went out.
        const std::string before = Group("odd");
        // Nothing to write: no update is sent.
        if (!c.after) raw_->FailCommandWith("update", 2, 1);
        // The group is never read; each change decides on the record it reads from the store.
        PLGroup group;
        group.groupId = "odd";
        std::string error;
        bool removed = false;
        int result = 0;
        if (c.op == Add) result = group.AddMember(Member(c.definition), error);
        if (c.op == Remove) result = group.RemoveMember(c.definition, error, &removed);
        if (c.op == Replace) result = group.ReplaceMember(c.definition, c.replacement, error);
        // The injected failure is turned off after the call, so an unused one cannot reach the
        // later Group read or the next case.
        raw_->FailPointOff();
        EXPECT_EQ(result, c.result) << error;
        const std::string doc = Group("odd");
        if (!c.after) {
            EXPECT_EQ(doc, before);
        } else {
            EXPECT_EQ(dbtest::FieldOf(doc, "members"),
                      dbtest::FieldOf(std::string(R"({"members": )") + c.after + "}", "members"));
            // Changing members leaves the key order, owner included, as stored.
            EXPECT_EQ(dbtest::NamesOf(doc), (std::vector<std::string>{"_id", "type", "owner", "members"}));
        }
        // The flag is true exactly for removals that changed the store. Removing an unlisted
        // member returns DB_OK with the flag left false.
        EXPECT_EQ(removed, c.op == Remove && c.after != nullptr);
    }
}

// A group whose members are no list cannot be decoded: no change is tried on it, and it stays as
// stored.
TEST_F(GroupTest, AGroupWhoseMembersAreNoListIsUndecodableAndLeftAsStored) {
    // Each change is run against members stored as a string, an object keyed "0", null and a
    // number.
    const std::function<int(PLGroup&, std::string&)> changes[] = {
        [](PLGroup& g, std::string& e) { return g.AddMember(Member("1203"), e); },
        [](PLGroup& g, std::string& e) { return g.ClaimEmpty(Member("1203"), e); },
        [](PLGroup& g, std::string& e) { return g.RemoveMember("1203", e); },
        [](PLGroup& g, std::string& e) { return g.ReplaceMember("1203", "1204", e); },
    };
    for (const char* members : {R"("x")", R"({"0": {"definition": "1203", "type": 0}})", "null", "7"}) {
        SCOPED_TRACE(members);
        raw_->Command("corvel", R"({"delete": "group", "deletes": [{"q": {"_id": "odd"}, "limit": 0}]})");
        raw_->Insert("group", std::string(R"({"_id": "odd", "type": 6, "members": )") + members + "}");
        const std::string before = Group("odd");
        // Reading such a group sets undecodable, records the read as Missing although a document
        // exists, and keeps an error saying the members are not a list.
        PLGroup read("odd");
        EXPECT_TRUE(read.undecodable);
        EXPECT_EQ(read.lastRead, ReadOutcome::Missing);
        EXPECT_NE(read.lastError.find("not a list"), std::string::npos) << read.lastError;
        for (std::size_t i = 0; i < std::size(changes); ++i) {
            SCOPED_TRACE(i);
            // The armed update failure ensures no change could be written unnoticed. Each change
            // must instead return DB_INVALID, mark the group undecodable, report "not a list" and
            // leave the document byte for byte as it was.
            raw_->FailCommandWith("update", 2, 1);
            PLGroup group;
            group.groupId = "odd";
            std::string error;
            EXPECT_EQ(changes[i](group, error), DB_INVALID) << error;
            raw_->FailPointOff();
            EXPECT_TRUE(group.undecodable);
            EXPECT_NE(error.find("not a list"), std::string::npos) << error;
            EXPECT_EQ(Group("odd"), before);
        }
    }
}

// A group has members when a stored entry has a definition, which a join counts as its room
// listed: a claim, a hand-back's check and the deletion of an emptied mailbox all go by that.
TEST_F(GroupTest, AGroupHasMembersWhenAnEntryAJoinCountsIsStored) {
    // Entries that count as a member are: typed, untyped, a numeric definition, or a type that is
    // no number. Bare strings, numbers, typeless objects without a definition and blank
    // definitions do not count. HasMembers, ClaimEmpty's refusal with DB_ENTRY_REFUSED, and
    // ReleaseClaim restoring the stored list exactly all follow that rule.
    struct Case {
        const char* what;
        const char* members;  // stored
        bool hasMembers;
        const char* claimed;  // stored after a claim by 7103 and its release; null: refused
    };
    const Case cases[] = {
        {"typed", R"([{"definition": "5000", "type": 0}])", true, nullptr},
        {"without a type", R"([{"definition": "5001"}])", true, nullptr},
        {"as a number", R"([{"definition": 5002, "type": 0}])", true, nullptr},
        {"with a type that is no number", R"([{"definition": "5003", "type": "x"}])", true, nullptr},
        {"no entries", "[]", false, "[]"},
        {"entries that hold no member", R"([5, " 5004 ", {"type": 0}, {"definition": " \t"}])", false,
         R"([5, " 5004 ", {"type": 0}, {"definition": " \t"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        raw_->Command("corvel", R"({"delete": "group", "deletes": [{"q": {"_id": "odd"}, "limit": 0}]})");
        raw_->Insert("group", std::string(R"({"_id": "odd", "type": 6, "members": )") + c.members + "}");
        EXPECT_EQ(PLGroup("odd").HasMembers(), c.hasMembers);
        PLGroup group;
        group.groupId = "odd";
        std::string error;
        const int claimed = group.ClaimEmpty(Member("7103"), error);
        EXPECT_EQ(claimed, c.claimed ? DB_OK : DB_ENTRY_REFUSED) << error;
        if (!c.claimed) continue;
        EXPECT_TRUE(PLGroup("odd").HasMembers());
        // The claimed member is appended after whatever odd entries are stored.
        EXPECT_EQ(MemberTexts("odd").back(), "7103");
        EXPECT_EQ(group.ReleaseClaim(Member("7103"), error), DB_OK) << error;
        EXPECT_EQ(dbtest::FieldOf(Group("odd"), "members"),
                  dbtest::FieldOf(std::string(R"({"members": )") + c.claimed + "}", "members"));
    }

    // The last typed member leaving a PMS-created group that still lists one without a type
    // schedules no deletion of its mailbox; the last one leaving does.
    raw_->Command("corvel", R"({"drop": "tasksmailbox"})");
    // The mailbox shares the group's id and qualifies for deletion. After "5000" leaves, the
    // untyped "5001" still counts as a member, so no task is made. After "5001" leaves, the group
    // is empty and one task appears.
    raw_->Insert("mailbox", R"({"_id": "650", "type": 6, "description": "PMS Created", "tenantid": "tdel30"})");
    raw_->Insert("group", R"({"_id": "650", "type": 6, "members": [{"definition": "5000", "type": 0},
                                                                    {"definition": "5001"}]})");
    PLGroup group;
    group.groupId = "650";
    std::string error;
    ASSERT_EQ(group.RemoveMember("5000", error), DB_OK) << error;
    EXPECT_TRUE(raw_->FindAll("tasksmailbox").empty());
    ASSERT_EQ(group.RemoveMember("5001", error), DB_OK) << error;
    EXPECT_EQ(raw_->FindAll("tasksmailbox").size(), 1u);
}

// A claim given back while another member joined stands; one the claim inserted goes again.
TEST_F(GroupTest, AClaimIsGivenBackOnlyWhileItsMemberIsTheOnlyOne) {
    PLGroup claim;
    claim.groupId = "fresh";
    std::string error;
    // The first claim inserts the missing group, so its release deletes the whole document. The
    // second claim's group gets 7104 from another writer before the release, so the release leaves
    // both entries, 7103 included.
    ASSERT_EQ(claim.ClaimEmpty(Member("7103"), error), DB_OK) << error;
    ASSERT_EQ(claim.ReleaseClaim(Member("7103"), error), DB_OK) << error;
    EXPECT_EQ(Group("fresh"), "") << "inserted by the claim, deleted by its release";

    ASSERT_EQ(claim.ClaimEmpty(Member("7103"), error), DB_OK) << error;
    PLGroup other;
    other.groupId = "fresh";
    ASSERT_EQ(other.AddMember(Member("7104"), error), DB_OK) << error;
    ASSERT_EQ(claim.ReleaseClaim(Member("7103"), error), DB_OK) << error;
    EXPECT_EQ(MemberTexts("fresh"), (std::vector<std::string>{"7103", "7104"}));
}

// Two runs add one member at once, in other case and blanks, to each of many groups: each group
// lists it once.
TEST_F(GroupTest, OneMemberAddedInTwoCasesAtOnceIsListedOnce) {
    // Three hundred groups give the two concurrent runs many chances to interleave on the same
    // group.
    constexpr int kGroups = 300;
    for (int i = 0; i < kGroups; ++i)
        raw_->Insert("group", R"({"_id": "r)" + std::to_string(i) + R"(", "type": 6, "members": []})");
    const auto run = [&](const char* definition) {
        for (int i = 0; i < kGroups; ++i) {
            PLGroup group;
            group.groupId = "r" + std::to_string(i);
            std::string error;
            // Either run may win on a group; the loser must get DB_ENTRY_REFUSED, never a second
            // listing, since "12a" and " 12A" name the same member.
            const int result = group.AddMember(Member(definition), error);
            EXPECT_TRUE(result == DB_OK || result == DB_ENTRY_REFUSED) << result << " " << error;
        }
    };
    TESTSUPPORT::AtOnce([&] { run("12a"); }, [&] { run(" 12A"); });
    for (int i = 0; i < kGroups; ++i) EXPECT_EQ(MemberTexts("r" + std::to_string(i)).size(), 1u) << "r" << i;
}

// A non-negative delay schedules the task delay × kTaskHour / 60 ahead: 90 gives one and a half
// kTaskHour, with start equal to scheduled. A negative delay leaves start empty and scheduled at
// creation time. Expiry is a kTaskDay ahead, the mailbox is stored untrimmed (" 7102"), and an
// empty mailbox gives DB_NO_KEY with nothing written.
TEST_F(GroupTest, MailboxTasksAreScheduledByTheirDelay) {
    struct Case {
        const char* what;
        const char* mailbox;
        int32_t delay;
        int result;
    };
    const Case cases[] = {
        {"delay 0", "7101", 0, DB_OK},
        {"delay 90", " 7102", 90, DB_OK},
        {"negative delay", "7103", -1, DB_OK},
        {"no mailbox", "", 10, DB_NO_KEY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        raw_->Command("corvel", R"({"drop": "tasksmailbox"})");
        MailboxPostRequest task(c.mailbox, c.delay);
        // Only a non-negative delay has an offset to check before the write.
        if (c.delay >= 0) ExpectAhead(task.scheduled.value, static_cast<uint64_t>(c.delay) * kTaskHour / 60);
        std::string error;
        ASSERT_EQ(task.Write(error), c.result) << error;
        const auto tasks = raw_->FindAll("tasksmailbox");
        if (c.result != DB_OK) {
            EXPECT_TRUE(tasks.empty());
            continue;
        }
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(TextOf(tasks[0], "mailbox"), c.mailbox);
        EXPECT_EQ(dbtest::FieldOf(tasks[0], "tasktype"), Int(1));
        ExpectAhead(TextOf(tasks[0], "expire"), kTaskDay);
        if (c.delay < 0) {
            EXPECT_EQ(TextOf(tasks[0], "start"), "");
            EXPECT_EQ(TextOf(tasks[0], "scheduled"), TextOf(tasks[0], "created"));
        } else {
            EXPECT_EQ(TextOf(tasks[0], "start"), TextOf(tasks[0], "scheduled"));
        }
    }
}

// A join or a claim decided once on the members as the record read them, written only while they
// are still stored so (a group read as missing: while none is stored); a change by another writer
// in between is told and nothing is written. Other keys changing do not stop it; members that are
// no list are never written over.
TEST_F(GroupTest, AsReadChangesWriteOnlyWhileTheMembersAreAsRead) {
    // AddMemberAsRead and ClaimAsRead decide on the members from an earlier Read and write only
    // while the stored members still match them. For example, in "join, members changed" the read
    // sees [5000] and another writer stores [5009]. The join then returns DB_WRITE_FAILED, sets
    // changed, and leaves [5009] stored.
    enum Op { Add, Claim };
    enum Other { None, Members, OwnerKey };  // what another writer changes after the read
    struct Case {
        const char* what;
        const char* members;  // stored when read: null, no group; "-", no "members" key
        Other other;
        Op op;
        int result;
        bool changed;
        const char* after;  // members stored afterwards; null: as before the call
    };
    // These are the other writer's members. For members stored as no list, the writer stores
    // another string instead, so the list stays undecodable.
    const char* const taken = R"([{"definition": "5009", "type": 0}])";  // the other writer's members
    const char* const one = R"([{"definition": "5000", "type": 0}])";
    const Case cases[] = {
        {"join, unchanged", one, None, Add, DB_OK, false,
         R"([{"definition": "5000", "type": 0}, {"definition": "7103", "type": 0}])"},
        {"join, members changed", one, Members, Add, DB_WRITE_FAILED, true, nullptr},
        {"join, another key changed", one, OwnerKey, Add, DB_OK, false,
         R"([{"definition": "5000", "type": 0}, {"definition": "7103", "type": 0}])"},
        {"join, listed as read", R"([{"definition": " 7103", "type": 2}])", Members, Add, DB_ENTRY_REFUSED, false,
         nullptr},
        {"join an empty list, unchanged", "[]", None, Add, DB_OK, false, R"([{"definition": "7103", "type": 0}])"},
        {"join an empty list, changed", "[]", Members, Add, DB_WRITE_FAILED, true, nullptr},
        {"join no members, unchanged", "-", None, Add, DB_OK, false, R"([{"definition": "7103", "type": 0}])"},
        {"join no members, changed", "-", Members, Add, DB_WRITE_FAILED, true, nullptr},
        {"join a missing group, still missing", nullptr, None, Add, DB_OK, false,
         R"([{"definition": "7103", "type": 0}])"},
        {"join a missing group, inserted by another", nullptr, Members, Add, DB_WRITE_FAILED, true, nullptr},
        {"join members that are no list", R"("x")", None, Add, DB_INVALID, false, nullptr},
        {"join members that are no list, changed", R"("x")", Members, Add, DB_INVALID, false, nullptr},
        {"claim a group with a member", one, None, Claim, DB_ENTRY_REFUSED, false, nullptr},
        {"claim a group with a member, changed", one, Members, Claim, DB_ENTRY_REFUSED, false, nullptr},
        {"claim entries that hold no member, unchanged", R"([5, {"type": 0}])", None, Claim, DB_OK, false,
         R"([5, {"type": 0}, {"definition": "7103", "type": 0}])"},
        {"claim an empty list, unchanged", "[]", None, Claim, DB_OK, false, R"([{"definition": "7103", "type": 0}])"},
        {"claim an empty list, claimed by another", "[]", Members, Claim, DB_WRITE_FAILED, true, nullptr},
        {"claim an empty list, another key changed", "[]", OwnerKey, Claim, DB_OK, false,
         R"([{"definition": "7103", "type": 0}])"},
        {"claim no members, unchanged", "-", None, Claim, DB_OK, false, R"([{"definition": "7103", "type": 0}])"},
        {"claim no members, claimed by another", "-", Members, Claim, DB_WRITE_FAILED, true, nullptr},
        {"claim a missing group, still missing", nullptr, None, Claim, DB_OK, false,
         R"([{"definition": "7103", "type": 0}])"},
        {"claim a missing group, inserted by another", nullptr, Members, Claim, DB_WRITE_FAILED, true, nullptr},
        {"claim members that are no list", R"({"0": 1})", Members, Claim, DB_INVALID, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        raw_->Command("corvel", R"({"delete": "group", "deletes": [{"q": {"_id": "odd"}, "limit": 0}]})");
        // "-" stores a group without a members key, and a null entry stores no group at all.
        if (c.members && std::string(c.members) == "-")
            raw_->Insert("group", R"({"_id": "odd", "type": 6})");
        else if (c.members)
            raw_->Insert("group", std::string(R"({"_id": "odd", "type": 6, "members": )") + c.members + "}");
        PLGroup group;
        std::string error;
        // The read's result is ignored because missing and undecodable groups are read on purpose;
        // the call under test works from what this read recorded.
        group.Read("odd", error);
        group.groupId = "odd";  // as a missing group's read leaves it unset
        if (c.other == OwnerKey) {
            raw_->Command("corvel", R"({"update": "group", "updates": [{"q": {"_id": "odd"},
                                        "u": {"$set": {"owner": "pms"}}}]})");
        } else if (c.other == Members && !c.members) {
            // The other writer creates the group that was missing at read time.
            raw_->Insert("group", std::string(R"({"_id": "odd", "type": 6, "members": )") + taken + "}");
        } else if (c.other == Members) {
            const std::string members = std::string(c.members) == R"("x")" ? R"("y")" : taken;
            raw_->Command("corvel", R"({"update": "group", "updates": [{"q": {"_id": "odd"},
                                        "u": {"$set": {"members": )" + members + "}}}]}");
        }
        // The snapshot is taken after the other writer's change, so cases that must write nothing
        // compare against that state.
        const std::string before = Group("odd");
        // The flag is preset to the opposite of the expected value, proving the call sets it in
        // every case rather than leaving it.
        bool changed = !c.changed;
        const int result = c.op == Add ? group.AddMemberAsRead(Member("7103"), changed, error)
                                       : group.ClaimAsRead(Member("7103"), changed, error);
        EXPECT_EQ(result, c.result) << error;
        EXPECT_EQ(changed, c.changed);
        const std::string doc = Group("odd");
        if (!c.after) {
            EXPECT_EQ(doc, before);
            continue;
        }
        EXPECT_EQ(dbtest::FieldOf(doc, "members"),
                  dbtest::FieldOf(std::string(R"({"members": )") + c.after + "}", "members"));
        // The type stays 6, including where the call itself inserted the group.
        EXPECT_EQ(dbtest::FieldOf(doc, "type"), Int(6));
        if (c.other == OwnerKey) {
            EXPECT_EQ(TextOf(doc, "owner"), "pms");
        }
    }
}

// A failed read or write is told as a database failure, not as members that changed.
TEST_F(GroupTest, AsReadChangesTellADatabaseFailureApartFromAChange) {
    std::string error;
    PLGroup unread;
    // A read failed by the injected find is recorded as Failed. The later AddMemberAsRead returns
    // DB_WRITE_FAILED with changed cleared and writes nothing.
    raw_->FailCommandWith("find", 2, 1);
    unread.Read("g1", error);
    unread.groupId = "g1";
    EXPECT_EQ(unread.lastRead, ReadOutcome::Failed);
    bool changed = true;
    EXPECT_EQ(unread.AddMemberAsRead(Member("7103"), changed, error), DB_WRITE_FAILED);
    EXPECT_FALSE(changed);
    EXPECT_NE(error, "");
    EXPECT_EQ(MemberTexts("g1"), (std::vector<std::string>{"101", "102"}));

    PLGroup group;
    ASSERT_EQ(group.Read("g1", error), DB_OK) << error;
    // A failed update likewise clears changed and writes nothing. The same read state stays
    // usable: the next AddMemberAsRead succeeds and appends 7103.
    raw_->FailCommandWith("update", 2, 1);
    changed = true;
    EXPECT_EQ(group.AddMemberAsRead(Member("7103"), changed, error), DB_WRITE_FAILED);
    EXPECT_FALSE(changed);
    EXPECT_NE(error, "");
    EXPECT_EQ(MemberTexts("g1"), (std::vector<std::string>{"101", "102"}));
    EXPECT_EQ(group.AddMemberAsRead(Member("7103"), changed, error), DB_OK) << "as read still";
    EXPECT_EQ(MemberTexts("g1"), (std::vector<std::string>{"101", "102", "7103"}));
}

// A claim as read is given back as a claim is: a group it inserted is deleted again, an empty one
// it took is left empty.
TEST_F(GroupTest, AClaimAsReadIsGivenBackAsAClaimIs) {
    // The claim is released with the plain ReleaseClaim. A group the claim inserted is deleted
    // again, and a claimed empty group is left with an empty list.
    struct Case {
        const char* what;
        const char* members;  // stored when read; null: no group
        const char* after;    // the stored group's members after the release; null: no group
    };
    const Case cases[] = {
        {"inserted by the claim", nullptr, nullptr},
        {"an empty group", "[]", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        raw_->Command("corvel", R"({"delete": "group", "deletes": [{"q": {"_id": "odd"}, "limit": 0}]})");
        if (c.members) raw_->Insert("group", std::string(R"({"_id": "odd", "type": 6, "members": )") + c.members + "}");
        PLGroup group;
        std::string error;
        group.Read("odd", error);
        group.groupId = "odd";  // as a missing group's read leaves it unset
        // The flag is preset to true, so the check below proves an unopposed claim clears it.
        bool changed = true;
        ASSERT_EQ(group.ClaimAsRead(Member("7103"), changed, error), DB_OK) << error;
        EXPECT_FALSE(changed);
        EXPECT_EQ(MemberTexts("odd"), (std::vector<std::string>{"7103"}));
        ASSERT_EQ(group.ReleaseClaim(Member("7103"), error), DB_OK) << error;
        if (!c.after) {
            EXPECT_EQ(Group("odd"), "");
        } else {
            EXPECT_EQ(dbtest::FieldOf(Group("odd"), "members"),
                      dbtest::FieldOf(std::string(R"({"members": )") + c.after + "}", "members"));
        }
    }
}
