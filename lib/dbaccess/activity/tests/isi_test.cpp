/*
 * Tests ISI items, categories, postings and the posting task queue against isi.json, on a base
 * that also records traces. ISIPostRequest::Post stores an isi-task for each server that accepts
 * it and signals that server's worker semaphore. PostISIItem looks up the item, its category, room
 * and reporter, inserts an isi-post with a new id and forwards it through the same queue. Results
 * are checked through raw_ documents and through the semaphores named by ISITaskSemaphoreName.
 */
#include "dbaccess/isiitems.h"

#include <memory>

#include "dbaccess/isipostrequest.h"
#include "traced_testutil.h"

using namespace DBACCESS;
using namespace ACTIVITYTEST;

namespace {

// NamesOf compares as an ordered vector, so a stored posting must hold exactly these keys in this
// order.
const std::vector<std::string> kPostKeys = {
    "_id",       "categoryid", "catdescription",  "count",    "itemdescription", "itemid",       "price",
    "room",      "reporterid", "first_name",      "last_name", "roomdescription", "tenantid",    "timestamp",
    "postid",    "line",       "internalonly",    "sequenceid", "checknumber",   "checktime"};

class ISITest : public TracedDbTest {
protected:
    std::vector<std::string> Fixtures() const override { return {"isi.json"}; }
    // The base setup runs first, then five semaphores are opened for servers 0 to 4, the same
    // range the tests loop over.
    void SetUp() override {
        TracedDbTest::SetUp();
        // Every server's posting worker is there to be woken.
        for (uint32_t n = 0; n < 5; ++n)
            workers_.push_back(std::make_unique<QueueSemaphore>(ISITaskSemaphoreName(n)));
    }
    // Wake-ups each worker got since the last call.
    std::vector<int> Wakeups() {
        std::vector<int> counts;
        for (auto& w : workers_) counts.push_back(w->Take());
        return counts;
    }

    std::vector<std::unique_ptr<QueueSemaphore>> workers_;
};

}  // namespace

TEST_F(ISITest, PostQueuesOneTaskPerEnabledServerAndWakesOnlyThose) {
    ISIPostRequest request;
    std::vector<int> results;
    // Only servers 0 and 3 accept, and only their workers get a wake-up.
    for (uint32_t n = 0; n < 5; ++n) results.push_back(request.Post(n, "post-1"));
    EXPECT_EQ(results, (std::vector<int>{DB_OK, DB_NO_KEY, DB_NO_KEY, DB_OK, DB_NO_KEY}));
    EXPECT_EQ(Wakeups(), (std::vector<int>{1, 0, 0, 1, 0}));
    const auto tasks = raw_->FindAll("isi-task");
    ASSERT_EQ(tasks.size(), 2u);
    const std::pair<int, int> retries[] = {{7, 45}, {30, 60}};  // server 3 has the defaults
    const int types[] = {0, 3};
    for (int i = 0; i < 2; ++i) {
        // Tasks come back in the order they were inserted, server 0 then 3, and tasktype holds the
        // server number. Every task shares the first task's created stamp.
        EXPECT_EQ(dbtest::FieldOf(tasks[i], "tasktype"), Int(types[i]));
        EXPECT_EQ(TextOf(tasks[i], "taskref"), "post-1");
        EXPECT_EQ(dbtest::FieldOf(tasks[i], "maxretries"), Int(retries[i].first));
        EXPECT_EQ(dbtest::FieldOf(tasks[i], "interval"), Int(retries[i].second));
        EXPECT_EQ(TextOf(tasks[i], "created"), TextOf(tasks[0], "created"));
    }

    // An empty reference is refused for every server.
    for (uint32_t n = 0; n < 5; ++n) EXPECT_EQ(request.Post(n, ""), DB_NO_KEY);
    raw_->FailCommandWith("insert", 2, 1);
    // A failed insert gives DB_NO_KEY, stores nothing and wakes nobody.
    EXPECT_EQ(request.Post(0, "post-2"), DB_NO_KEY);
    EXPECT_EQ(raw_->CountAll("isi-task"), 2);
    EXPECT_EQ(Wakeups(), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST_F(ISITest, ItemsAndCategoriesAreReadWithinTheirTenant) {
    // Item 11 is found under tenant t1 but not under t2, and item 13 is found with an empty
    // tenant.
    ISIItem item("11", "t1");
    EXPECT_EQ(item.itemId.value, "11");
    EXPECT_EQ(item.price.value, "3.50");
    EXPECT_EQ(item.maximumitems.value, 4);
    // Assigning to the id of an item that was read has no effect.
    item.itemId = "99";
    EXPECT_EQ(item.itemId.value, "11") << "the id of a read item is read-only";
    EXPECT_EQ(ISIItem("11", "t2").itemId.value, "");
    EXPECT_EQ(ISIItem("13", "").itemId.value, "13");

    ISICategory category("2", "t1");
    EXPECT_EQ(category.description.value, "Minibar");
    EXPECT_EQ(category.color.value, "#d2d2d2");
    // Category 9 is readable under t2, yet Read under t1 gives DB_NOT_FOUND and clears categoryId.
    EXPECT_EQ(ISICategory("9", "t2").color.value, "#ff0000");
    std::string error;
    EXPECT_EQ(category.Read("9", "t1", error), DB_NOT_FOUND);
    EXPECT_EQ(category.categoryId.value, "");
}

TEST_F(ISITest, PostingAnItemWritesThePostingAndForwardsIt) {
    // The returned post id is 36 characters long and is empty on failure.
    const std::string postId = PostISIItem("7101", "11", 2, "maid1");
    ASSERT_EQ(postId.size(), 36u);
    const auto posts = raw_->FindAll("isi-post");
    ASSERT_EQ(posts.size(), 1u);
    const std::string& p = posts[0];
    EXPECT_EQ(dbtest::NamesOf(p), kPostKeys);
    const std::pair<const char*, std::string> texts[] = {
        {"categoryid", "2"},      {"catdescription", "Minibar"}, {"itemdescription", "Cola"}, {"itemid", "11"},
        {"price", "3.50"},        {"room", "7101"},              {"reporterid", "maid1"},     {"first_name", "Mia"},
        {"last_name", "Lund"},    {"roomdescription", "Sea view"}, {"tenantid", "t1"},         {"postid", postId},
        {"internalonly", ""},     {"checktime", ""}};
    for (const auto& t : texts) EXPECT_EQ(TextOf(p, t.first), t.second) << t.first;
    EXPECT_EQ(dbtest::FieldOf(p, "count"), Int(2));
    EXPECT_EQ(dbtest::FieldOf(p, "line"), Int(0));
    ExpectAhead(TextOf(p, "timestamp"), 0);
    // This fixture text must not be copied into the stored posting.
    EXPECT_EQ(p.find("s3cret"), std::string::npos);

    const auto tasks = raw_->FindAll("isi-task");
    ASSERT_EQ(tasks.size(), 2u);
    // Forwarding goes to the same two servers as a direct Post, each task pointing at the new
    // posting.
    EXPECT_EQ(TextOf(tasks[0], "taskref"), postId);
    EXPECT_EQ(TextOf(tasks[1], "taskref"), postId);
    EXPECT_EQ(Wakeups(), (std::vector<int>{1, 0, 0, 1, 0}));
}

TEST_F(ISITest, NothingIsPostedForAMissingItemOrCategoryOrAFailedInsert) {
    struct Case {
        const char* what;
        const char* item;
        bool failInsert;
    };
    // Item 12 exists, but its category lies under another tenant, so nothing is posted.
    const Case cases[] = {
        {"no such item", "77", false},
        {"the category belongs to another tenant", "12", false},
        {"the insert fails", "11", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The forced failure affects the insert made in this case only, as the later checks of
        // zero counts show.
        if (c.failInsert) raw_->FailCommandWith("insert", 2, 1);
        EXPECT_EQ(PostISIItem("7101", c.item, 1, "maid1"), "");
        EXPECT_EQ(raw_->CountAll("isi-post"), 0);
        EXPECT_EQ(raw_->CountAll("isi-task"), 0);
        EXPECT_EQ(Wakeups(), (std::vector<int>{0, 0, 0, 0, 0}));
    }
}

TEST_F(ISITest, AMissingRoomOrReporterLeavesTheirFieldsEmpty) {
    // Room 7999 and reporter nobody are not in the fixture, yet the posting is still made; it
    // keeps the room text and leaves the looked-up fields and tenantid empty.
    ASSERT_NE(PostISIItem("7999", "13", 1, "nobody"), "");
    const std::string p = raw_->FindOne("isi-post", "{}");
    EXPECT_EQ(TextOf(p, "room"), "7999");
    EXPECT_EQ(TextOf(p, "roomdescription"), "");
    EXPECT_EQ(TextOf(p, "first_name"), "");
    EXPECT_EQ(TextOf(p, "tenantid"), "");
}

TEST_F(ISITest, InsertNeedsRoomItemAndPostId) {
    struct Case {
        const char* what;
        const char* room;
        const char* item;
        const char* postid;
    };
    // Each case lacks one of room, item or post id, and a blank string counts as missing. The test
    // expects DB_NO_CONNECTION and "No connection." even with the server up.
    const Case cases[] = {{"no room", "", "11", nullptr}, {"no item", "7101", " ", nullptr}, {"no post id", "7101", "11", " "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ISIPost post;
        post.room = c.room;
        post.itemid = c.item;
        if (c.postid) post.postid = c.postid;
        std::string error;
        EXPECT_EQ(post.Insert(error), DB_NO_CONNECTION);
        EXPECT_EQ(error, "No connection.");
    }
    EXPECT_EQ(raw_->CountAll("isi-post"), 0);
}

TEST_F(ISITest, ListingGivesEveryItemByIdAndEmptyWithoutAServer) {
    // The list is keyed by item id, and prices are copied as text: "2,10" keeps its comma and a
    // missing price is "".
    const ISIItemList items = ListISIItems("isi-item");
    ASSERT_EQ(items.size(), 3u);
    const auto& cola = items.at("11");
    EXPECT_EQ(cola.price, "3.50");
    EXPECT_EQ(cola.description, "Cola");
    EXPECT_EQ(cola.id, "11");
    EXPECT_EQ(items.at("12").price, "2,10");
    EXPECT_EQ(items.at("13").price, "");
    EXPECT_TRUE(ListISIItems("isi-empty").empty());

    // A failed find also gives an empty list, and it writes a trace entry starting with the
    // function's name.
    raw_->FailCommandWith("find", 2, 1);
    EXPECT_TRUE(ListISIItems("isi-item").empty());
    EXPECT_TRUE(Traced("DBACCESS::ListISIItems(")) << TraceNow();
    // With the server down, listing is empty and PostISIItem returns an empty id.
    ServerDown();
    EXPECT_TRUE(ListISIItems("isi-item").empty());
    EXPECT_EQ(PostISIItem("7101", "11", 1, "maid1"), "");
}
