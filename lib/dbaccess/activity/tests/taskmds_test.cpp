// Message-delivery tasks: the delivery id rule by task and call type, the activity record made
// before the task, and the stored text form of the task's own fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbaccess/taskmds.h"
#include "tasks_testutil.h"

namespace {

using ACTIVITYTEST::Int;
using ACTIVITYTEST::Str;
using ACTIVITYTEST::TextOf;
using DBACCESS::TaskMDS;
using dbtest::FieldOf;
using dbtest::NamesOf;

// Keeps ActivityDbTest's default empty fixture list, so each test sees only what it writes, and
// SetUp gives it the kernel object folder.
class TaskMds : public ACTIVITYTEST::ActivityDbTest {};

// Runs every case against one collection that is never cleared. Each case's result follows from
// its task type, call type and preset id: task types 0 and 2 always get a new id, task type 1 only
// for call types 0, 5 and 7, task type 3 never, and task type 4 keeps a preset id.
TEST_F(TaskMds, DeliveryIdByTaskAndCallType) {
    struct Case {
        int taskType;
        int callType;
        std::string presetId;
        // True when Write must make a fresh id and an activity record, whatever presetId held.
        bool newId;
        int activityType;  // when newId
        std::string storedId;  // when not newId
    };
    // For example {1, 5, "", true, 3, ""} gives task type 1 with call type 5 a new id and an
    // activity record of type 3. {1, 3, "old", false, 0, ""} shows that a preset id is cleared to
    // "" rather than kept.
    const std::vector<Case> cases = {
        {0, 0, "", true, 0, ""},      {0, 3, "", true, 0, ""},     {1, 0, "", true, 1, ""},
        {1, 5, "", true, 3, ""},      {1, 7, "", true, 1, ""},     {1, 3, "old", false, 0, ""},
        {1, 8, "", false, 0, ""},     {1, -1, "", false, 0, ""},   {1, 1, "", false, 0, ""},
        {1, 6, "", false, 0, ""},   {2, 1, "", true, 2, ""},
        {4, 0, "keep-me", false, 0, "keep-me"}, {3, 5, "", false, 0, ""}};
    int activities = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string where = "task " + std::to_string(c.taskType) + " call " + std::to_string(c.callType);
        TaskMDS task;
        // A distinct mailbox per case (100, 101, ...) lets FindOne pick this case's task among the
        // documents left by earlier cases.
        task.mailbox = std::to_string(100 + i);
        task.tasktype.Set(c.taskType);
        task.calltype.Set(c.callType);
        task.mdsid = c.presetId;
        std::string error;
        ASSERT_EQ(task.Write(error), 0) << where << ": " << error;
        const std::string doc = raw_->FindOne("tasksrecmsgs", "{\"mailbox\": \"" + task.mailbox.value + "\"}");
        const std::string id = TextOf(doc, "mdsid");
        // The stored id matches the object's mdsid after Write, so Write puts the id it stored,
        // whether new or cleared, back on the object.
        EXPECT_EQ(FieldOf(doc, "mdsid"), Str(task.mdsid.value)) << where;
        if (c.newId) {
            ++activities;
            EXPECT_EQ(id.size(), 36u) << where;
            // The new id is also the _id of the activity record, which ties the record to its
            // task.
            const std::string activity = raw_->FindOne("mdsactivity", "{\"_id\": \"" + id + "\"}");
            EXPECT_EQ(FieldOf(activity, "type"), Str(std::to_string(c.activityType))) << where;
        } else {
            // Without a new id the stored text is either cleared to "" or, for task type 4, the
            // preset "keep-me" kept as is.
            EXPECT_EQ(id, c.storedId) << where;
        }
        EXPECT_EQ(raw_->CountAll("mdsactivity"), activities) << where;
    }
}

// A task of type 1 with the default call type 0 gets a new id and an activity of type 1. The task
// document trims or cuts some texts and stores most numbers as text.
TEST_F(TaskMds, CalloutTaskAndItsActivityRecord) {
    TaskMDS task;
    task.tasktype.Set(1);
    task.priority.Set(100);
    task.calloptions.Set(2049);
    task.mailbox = "9000";
    task.data = "callout data";
    // 45 characters given, and the stored value keeps the first 40.
    task.accountingid = std::string(45, 'a');
    // Both ends are trimmed in the task document, so "  Evacuate " is stored as "Evacuate".
    // textvoice stays untrimmed there.
    task.text = "  Evacuate ";
    task.textvoice = " Evacuate now";
    task.description = "Fire";
    task.sender = "ops";
    task.private_.Set(true);
    task.confirm.Set(true);
    // The refused value leaves the field at its default, which is stored as "0".
    task.daysbeforecheckout.Set(4);  // refused: 0 to 3
    std::string error;
    ASSERT_EQ(task.Write(error), 0) << error;

    const std::string doc = raw_->FindOne("tasksrecmsgs", "{}");
    // The shared task keys come first, then this task type's keys in alphabetical order, including
    // ones the test never set.
    EXPECT_EQ(NamesOf(doc),
              (std::vector<std::string>{"_id",          "priority",  "scheduled",     "taskref",
                                        "tasktype",     "retries",   "maxretries",    "mailbox",
                                        "interval",     "start",     "end",           "expire",
                                        "created",      "data",      "accountingid",  "calloptions",
                                        "calltype",     "confirm",   "contactnumber", "creator",
                                        "daysbeforecheckout", "delafterpost", "description", "expiration",
                                        "filepath",     "language",  "mdsid",         "operator",
                                        "private",      "recid",     "sender",        "text",
                                        "textvoice",    "urgent"}));
    EXPECT_EQ(FieldOf(doc, "priority"), Int(100));
    // Only priority is stored as an integer; these numbers and flags are stored as text, such as
    // private true as "1" and the defaults calltype "0" and language "101".
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"calloptions", "2049"}, {"calltype", "0"},          {"language", "101"},
        {"urgent", "0"},         {"private", "1"},           {"daysbeforecheckout", "0"},
        {"text", "Evacuate"},    {"textvoice", " Evacuate now"}, {"accountingid", std::string(40, 'a')}};
    for (const auto& t : texts) EXPECT_EQ(FieldOf(doc, t.first), Str(t.second)) << t.first;
    const std::string scheduled = TextOf(doc, "scheduled");
    // No scheduled time was given, so Write fills in a 17-character time text.
    EXPECT_EQ(scheduled.size(), 17u);

    // Write left the new id on task.mdsid, which is how the activity record is found.
    const std::string activity = raw_->FindOne("mdsactivity", "{\"_id\": \"" + task.mdsid.value + "\"}");
    ASSERT_FALSE(activity.empty());
    EXPECT_EQ(FieldOf(activity, "type"), Str("1"));
    EXPECT_EQ(FieldOf(activity, "deliver"), Str(""));  // the producer set no "scheduled"
    EXPECT_EQ(FieldOf(activity, "calloptions"), Str("2049"));
    EXPECT_EQ(FieldOf(activity, "confirm"), Str("1"));
    EXPECT_EQ(FieldOf(activity, "text"), Str("Evacuate"));
    // Unlike the task document, the activity record trims textvoice at both ends as well.
    EXPECT_EQ(FieldOf(activity, "textvoice"), Str("Evacuate now"));
    EXPECT_EQ(FieldOf(activity, "description"), Str("Fire"));
    // FieldOf gives "" for an absent key, so these task fields are not copied into the activity
    // record.
    for (const char* notCarried : {"calltype", "private", "sender", "mailbox", "priority"})
        EXPECT_EQ(FieldOf(activity, notCarried), "") << notCarried;
}

// A scheduled time given by the caller is copied into the activity's deliver field. The default
// task type 0 gives an activity of type 0.
TEST_F(TaskMds, ScheduledTaskDeliversAtItsTime) {
    TaskMDS task;
    task.mailbox = "9000";
    task.scheduled = "20250102070000000";
    std::string error;
    ASSERT_EQ(task.Write(error), 0) << error;
    const std::string activity = raw_->FindOne("mdsactivity", "{}");
    EXPECT_EQ(FieldOf(activity, "deliver"), Str("20250102070000000"));
    EXPECT_EQ(FieldOf(activity, "type"), Str("0"));
}

// Without a mailbox Write returns 3, makes no id and stores neither record; this test does not
// check the error text.
TEST_F(TaskMds, EmptyMailboxStoresNothing) {
    TaskMDS task;
    std::string error = "stale";
    EXPECT_EQ(task.Write(error), 3);
    EXPECT_EQ(task.mdsid.value, "");
    EXPECT_EQ(raw_->CountAll("tasksrecmsgs"), 0);
    EXPECT_EQ(raw_->CountAll("mdsactivity"), 0);
}

// The fail point fails one insert only, and the test expects Write to carry on past the failed
// activity insert.
TEST_F(TaskMds, ActivityIsInsertedFirstAndItsFailureNeverStopsTheTask) {
    // The first insert fails: it is the activity record's, and the task is still written.
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 1},
                               "data": {"failCommands": ["insert"], "errorCode": 2}})");
    TaskMDS task;
    task.mailbox = "9000";
    std::string error;
    ASSERT_EQ(task.Write(error), 0) << error;
    // The id is made before the inserts, so it survives the failed activity insert.
    EXPECT_EQ(task.mdsid.value.size(), 36u);
    EXPECT_EQ(TextOf(raw_->FindOne("tasksrecmsgs", "{}"), "mdsid"), task.mdsid.value);
    EXPECT_EQ(raw_->CountAll("mdsactivity"), 0);

    // Written again: another id and another activity record.
    const std::string firstId = task.mdsid.value;
    // The object learnt no server id, so a second Write inserts a second task with a fresh mdsid
    // and this time stores its activity record.
    ASSERT_EQ(task.Write(error), 0) << error;
    EXPECT_NE(task.mdsid.value, firstId);
    EXPECT_EQ(raw_->CountAll("tasksrecmsgs"), 2);
    EXPECT_EQ(raw_->CountAll("mdsactivity"), 1);
    EXPECT_FALSE(raw_->FindOne("mdsactivity", "{\"_id\": \"" + task.mdsid.value + "\"}").empty());
}

}  // namespace
