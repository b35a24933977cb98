/*
 * Checks how PBXLinkRequest::Write turns a request into a document in the taskspbxlink collection,
 * then releases the profile's queue semaphore once. The fixture loads profiles from
 * tasks_profiles.json: P1 has link settings, P2 has none, P0 has no PBX type, and P9 is not there.
 * Write needs both taskref and mailbox and reads the profile. It writes the fields changed from
 * their defaults as text, plus version and the profile's retry settings, and releases the
 * semaphore only after the insert succeeded. A request object keeps its fields between writes, and
 * a request read back with an id is rewritten in place.
 */
#include "dbaccess/pbxlinkrequest.h"

#include <functional>

#include "foundation/helpers.h"
#include "tasks_testutil.h"

using namespace DBACCESS;
using namespace ACTIVITYTEST;

namespace {

class PBXLinkRequestTest : public ActivityDbTest {
protected:
    // Every test starts with the profiles of tasks_profiles.json, which Write reads for the
    // profile's PBX type and retry settings.
    std::vector<std::string> Fixtures() const override { return {"tasks_profiles.json"}; }
    // Returns every stored task as JSON text; later tests take docs[0] as the task of the first
    // write.
    std::vector<std::string> Tasks() { return raw_->FindAll("taskspbxlink"); }
};

}  // namespace

// The name is the collection name, a dash and the profile, with no check on an empty profile.
TEST(PBXLinkSemaphore, NameIsTheQueueAndTheProfile) {
    EXPECT_EQ(PBXLinkSemaphoreName("P1"), "taskspbxlink-P1");
    EXPECT_EQ(PBXLinkSemaphoreName(""), "taskspbxlink-");
}

// Each case starts from taskref P1 and mailbox 7101 and checks which keys the single task holds.
// Set values go out as text, while maxretries and interval come from the profile as integers, 5
// and 90 for P1.
TEST_F(PBXLinkRequestTest, SetFieldsGoOutAsTextsInNameOrder) {
    struct Case {
        const char* what;
        std::function<void(PBXLinkRequest&)> fill;
        std::vector<std::string> keys;
        std::vector<std::pair<std::string, std::string>> values;
    };
    const Case cases[] = {
        {"an assignment that keeps the default sets nothing",
         [](PBXLinkRequest& r) {
             // Setting a value equal to its default leaves the field unmodified, so dnd false, mwi
             // 0 and an empty group add no keys. The action is still written, as the text 1.
             r.action.Set(PBXACTION_DND, true);
             r.dnd.Set(false, true);
             r.mwi.Set(0, true);
             r.group = "";
         },
         TaskKeysWith({"action", "version"}),
         {{"action", Str("1")}, {"version", Str("100")}, {"maxretries", Int(5)}, {"interval", Int(90)}}},
        {"every own field set; pmsid never written",
         [](PBXLinkRequest& r) {
             r.tomailbox = "7102";
             // pmsid is set but never appears among the keys, while mwi -1 is written as the text
             // -1.
             r.pmsid.Set(4, true);
             r.mwi.Set(-1, true);
             r.group = "R2";
             r.dnd.Set(true, true);
             r.did = "5551234";
             r.block.Set(true, true);
             r.amount = "12.50";
             r.action.Set(PBXACTION_UPDATE, true);
         },
         TaskKeysWith({"action", "amount", "block", "did", "dnd", "group", "mwi", "tomailbox", "version"}),
         {{"action", Str("13")}, {"amount", Str("12.50")}, {"block", Str("1")}, {"did", Str("5551234")},
          {"dnd", Str("1")}, {"group", Str("R2")}, {"mwi", Str("-1")}, {"tomailbox", Str("7102")}}},
        {"a profile without link settings gives the defaults 3 and 60",
         [](PBXLinkRequest& r) {
             // P2 has no link settings, so the task takes maxretries 3 and interval 60.
             r.taskref = "P2";
             r.action.Set(PBXACTION_CHECKIN, true);
         },
         TaskKeysWith({"action", "version"}),
         {{"taskref", Str("P2")}, {"maxretries", Int(3)}, {"interval", Int(60)}}},
        {"an expire of the caller stays; a block turned back off is written as 0",
         [](PBXLinkRequest& r) {
             // An expire given by the caller is stored unchanged instead of the one-hour default.
             r.expire = "20300101000000000";
             r.block.Set(true, true);
             // block was set and then returned to its default; it stays modified and is written as
             // 0, unlike a field never set.
             r.block.Set(false, true);
             r.action.Set(PBXACTION_BLOCK, true);
         },
         TaskKeysWith({"action", "block", "version"}),
         {{"expire", Str("20300101000000000")}, {"block", Str("0")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The collection is dropped per case so that each case finds only its own task.
        raw_->Command("corvel", R"({"drop": "taskspbxlink"})");
        PBXLinkRequest request;
        request.taskref = "P1";
        request.mailbox = "7101";
        c.fill(request);
        std::string error;
        ASSERT_EQ(request.Write(error), 0) << error;
        const auto docs = Tasks();
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(dbtest::NamesOf(docs[0]), c.keys);
        EXPECT_EQ(dbtest::FieldOf(docs[0], "mailbox"), Str("7101"));
        EXPECT_EQ(dbtest::FieldOf(docs[0], "version"), Str("100"));
        for (const auto& v : c.values) EXPECT_EQ(dbtest::FieldOf(docs[0], v.first), v.second) << v.first;
    }
}

// Without a caller expire, expire is created plus kTaskHour, checked with a tolerance of 50000000
// FileTime units either way.
TEST_F(PBXLinkRequestTest, NewTaskExpiresOneHourAfterTheWrite) {
    PBXLinkRequest request;
    request.taskref = "P1";
    request.mailbox = "7101";
    request.action.Set(PBXACTION_VIP, true);
    std::string error;
    ASSERT_EQ(request.Write(error), 0) << error;
    const auto docs = Tasks();
    ASSERT_EQ(docs.size(), 1u);
    PLUTIL::FileTime created = 0, expire = 0;
    ASSERT_TRUE(PLUTIL::TimestampToFileTime(created, TextOf(docs[0], "created")));
    ASSERT_TRUE(PLUTIL::TimestampToFileTime(expire, TextOf(docs[0], "expire")));
    EXPECT_GE(expire, created + kTaskHour - 50000000);  // both read within moments of each other
    EXPECT_LE(expire, created + kTaskHour + 50000000);
}

// Writing the same object twice inserts two tasks. The second carries group R1 from the first call
// and the same created text, while priority follows its latest value.
TEST_F(PBXLinkRequestTest, FieldsOfAnEarlierPostTravelWithTheLaterOnes) {
    QueueSemaphore queue(PBXLinkSemaphoreName("P1"));
    PBXLinkRequest request;
    request.taskref = "P1";
    request.mailbox = "7101";
    request.action.Set(PBXACTION_CHECKIN, true);
    request.priority.Set(50, true);
    request.group = "R1";
    std::string error;
    ASSERT_EQ(request.Write(error), 0) << error;
    // Take returns how many releases were pending, so 1 means exactly one wake-up per write.
    EXPECT_EQ(queue.Take(), 1);

    request.priority.Set(20, true);
    request.dnd.Set(true, true);
    request.action.Set(PBXACTION_DND, true);
    ASSERT_EQ(request.Write(error), 0) << error;
    EXPECT_EQ(queue.Take(), 1);

    const auto docs = Tasks();
    ASSERT_EQ(docs.size(), 2u);
    // The first task has no dnd key because dnd was set only before the second write.
    EXPECT_EQ(dbtest::NamesOf(docs[0]), TaskKeysWith({"action", "group", "version"}));
    EXPECT_EQ(dbtest::FieldOf(docs[0], "action"), Str("10"));
    EXPECT_EQ(dbtest::FieldOf(docs[0], "priority"), Int(50));
    EXPECT_EQ(dbtest::NamesOf(docs[1]), TaskKeysWith({"action", "dnd", "group", "version"}));
    EXPECT_EQ(dbtest::FieldOf(docs[1], "action"), Str("1"));
    EXPECT_EQ(dbtest::FieldOf(docs[1], "dnd"), Str("1"));
    EXPECT_EQ(dbtest::FieldOf(docs[1], "group"), Str("R1"));  // carried from the check-in
    EXPECT_EQ(dbtest::FieldOf(docs[1], "priority"), Int(20));
    EXPECT_EQ(dbtest::FieldOf(docs[1], "created"), dbtest::FieldOf(docs[0], "created"));
}

// Three successful writes release the semaphore three times. Failed inserts return -46 and release
// nothing.
TEST_F(PBXLinkRequestTest, TheSemaphoreIsReleasedOncePerWrittenTaskAndOnlyThen) {
    QueueSemaphore p1(PBXLinkSemaphoreName("P1"));
    QueueSemaphore p0(PBXLinkSemaphoreName("P0"));
    PBXLinkRequest request;
    request.taskref = "P1";
    request.mailbox = "7101";
    request.action.Set(PBXACTION_MWI, true);
    std::string error;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(request.Write(error), 0) << error;
    EXPECT_EQ(p1.Take(), 3);

    // FailCommandWith (code 91) and CloseConnectionOn each break the next insert once, so the task
    // count stays at three.
    raw_->FailCommandWith("insert", 91, 1);
    EXPECT_EQ(request.Write(error), -46);
    EXPECT_NE(error, "");
    raw_->CloseConnectionOn("insert", 1);
    EXPECT_EQ(request.Write(error), -46);
    EXPECT_EQ(p1.Take(), 0);
    EXPECT_EQ(Tasks().size(), 3u);

    // A profile without a PBX type: 0, but no task and no wake-up.
    request.taskref = "P0";
    // P0 has no PBX type, so Write returns 0 yet inserts nothing and wakes no one.
    EXPECT_EQ(request.Write(error), 0);
    EXPECT_EQ(p0.Take(), 0);
    EXPECT_EQ(Tasks().size(), 3u);
}

// No semaphore for P2 is opened here and no action is set, yet the task is stored and the write
// returns 0.
TEST_F(PBXLinkRequestTest, AMissingSemaphoreDoesNotFailTheWrite) {
    PBXLinkRequest request;
    request.taskref = "P2";
    request.mailbox = "7101";
    std::string error;
    EXPECT_EQ(request.Write(error), 0) << error;
    EXPECT_EQ(Tasks().size(), 1u);
}

TEST_F(PBXLinkRequestTest, RefusedRequestsWriteNothingAndSignalNothing) {
    QueueSemaphore p1(PBXLinkSemaphoreName("P1"));
    QueueSemaphore unknown(PBXLinkSemaphoreName("P9"));
    struct Case {
        const char* taskref;
        const char* mailbox;
        int result;
    };
    // A missing mailbox or taskref gives 3; an unknown profile gives -47.
    const Case cases[] = {{"P1", "", 3}, {"", "7101", 3}, {"P9", "7101", -47}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.taskref) + "/" + c.mailbox);
        PBXLinkRequest request;
        request.taskref = c.taskref;
        request.mailbox = c.mailbox;
        request.action.Set(PBXACTION_NAME, true);
        std::string error;
        EXPECT_EQ(request.Write(error), c.result);
    }
    // None of the refused requests left a task or a release.
    EXPECT_EQ(Tasks().size(), 0u);
    EXPECT_EQ(p1.Take(), 0);
    EXPECT_EQ(unknown.Take(), 0);
}

// With the server down the profile lookup fails, which gives -47 as for an unknown profile, and
// nothing is signalled.
TEST_F(PBXLinkRequestTest, WithTheServerDownTheProfileCannotBeRead) {
    QueueSemaphore p1(PBXLinkSemaphoreName("P1"));
    ServerDown();
    PBXLinkRequest request;
    request.taskref = "P1";
    request.mailbox = "7101";
    std::string error;
    EXPECT_EQ(request.Write(error), -47);
    EXPECT_EQ(p1.Take(), 0);
}

// A stored task is loaded with FindDocuments and an empty filter; its _id makes the next Write a
// rewrite in place rather than a new task.
TEST_F(PBXLinkRequestTest, ATaskReadBackIsRewrittenInPlaceAndSignalled) {
    raw_->Insert("taskspbxlink", R"({"_id": {"$oid": "65f0a1b2c3d4e5f601234567"}, "priority": 20,
        "taskref": "P1", "mailbox": "7101", "action": "2", "mwi": "3", "version": "100",
        "created": "20260301120000000", "retries": 1})");
    QueueSemaphore p1(PBXLinkSemaphoreName("P1"));
    PBXLinkRequest request;
    Poco::MongoDB::Document filter;
    request.FromDocument(request.FindDocuments(filter));
    ASSERT_TRUE(request.HasId());
    // The stored action text 2 loads as PBXACTION_MWI.
    EXPECT_EQ(request.action.value, PBXACTION_MWI);
    EXPECT_EQ(request.mwi.value, 3);
    EXPECT_FALSE(request.mwi.modified);  // loaded, not set
    EXPECT_EQ(request.retries.value, 1);

    // mwi goes from its loaded 3 to 0, a real change, so unlike a new request's Set(0) it is
    // written.
    request.mwi.Set(0, true);
    request.retries.Set(2, true);
    std::string error;
    ASSERT_EQ(request.Write(error), 0) << error;
    EXPECT_EQ(p1.Take(), 1);
    const auto docs = Tasks();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(dbtest::FieldOf(docs[0], "mwi"), Str("0"));
    EXPECT_EQ(dbtest::FieldOf(docs[0], "retries"), Int(2));
    // Untouched fields such as action and created keep their stored values through the rewrite.
    EXPECT_EQ(dbtest::FieldOf(docs[0], "action"), Str("2"));
    EXPECT_EQ(dbtest::FieldOf(docs[0], "created"), Str("20260301120000000"));
}
