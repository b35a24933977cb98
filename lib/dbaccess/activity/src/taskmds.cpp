/*
 * Stores a message delivery task in the "tasksrecmsgs" collection and, for deliveries, a matching
 * activity record. Init extends the common task fields with the message fields. OwnTexts turns
 * those fields into text entries, which Write passes to TaskDB::RealWrite as extra fields. Write
 * refuses a task without a mailbox and decides from the task and call type whether the task is a
 * delivery. For a delivery it draws a new mdsid and inserts the activity record under it before
 * the task is written.
 */
#include "dbaccess/taskmds.h"

namespace DBACCESS {

namespace {

// Task fields that the activity record does not carry.
bool StaysWithTheTask(const std::string& key) { return key == "calltype" || key == "private" || key == "sender"; }

// The activity "type" of a delivery kind.
int32_t ActivityType(int32_t taskType, int32_t callType) {
    // For example, task type 1 gives 3 with call type 5 and 1 with any other call type; task type
    // 2 gives 2; every other task type gives 0.
    if (taskType == 1) return callType == 5 ? 3 : 1;
    return taskType == 2 ? 2 : 0;
}

}  // namespace

TaskMDS::TaskMDS() : TaskDB("tasksrecmsgs") { TaskMDS::Init(); }

FieldList TaskMDS::OwnFields() {
    return {accountingid, calltype,    calloptions, confirm,   contactnumber, creator, daysbeforecheckout,
            delafterpost, description, expiration,  filepath,  language,      mdsid,   operator_,
            private_,     recid,       sender,      text,      textvoice,     urgent};
}

void TaskMDS::Init() {
    // The common fields are declared first, so the task defaults are in place before the own
    // fields are added.
    TaskDB::Init();
    accountingid = BaseStrVar<SafeStrModifier>("accountingid", "", 40, SafeStrModifier());
    calltype = ValueVar<int32_t>("calltype", 0, 0, 0);
    calloptions = ValueVar<int32_t>("calloptions", 0, 0, 0);
    confirm = ValueVar<bool>("confirm", false, false, false);
    contactnumber = BaseStrVar<SafeStrModifier>("contactnumber", "", 20, SafeStrModifier());
    creator = BaseStrVar<SafeStrModifier>("creator", "", SafeStrModifier());
    daysbeforecheckout = ValueVar<int32_t>("daysbeforecheckout", 0, 3, 0);
    delafterpost = ValueVar<bool>("delafterpost", false, false, false);
    description = BaseStrVar<SafeStrModifier>("description", "", SafeStrModifier());
    expiration = BaseStrVar<SafeStrModifier>("expiration", "", 20, SafeStrModifier());
    filepath = BaseStrVar<FilepathStrModifier>("filepath", "", FilepathStrModifier());
    language = ValueVar<int32_t>("language", 101, 0, 0);
    mdsid = BaseStrVar<SafeStrModifier>("mdsid", "", SafeStrModifier());
    operator_ = ValueVar<bool>("operator", false, false, false);
    private_ = ValueVar<bool>("private", false, false, false);
    recid = BaseStrVar<NumberStrModifier>("recid", "", NumberStrModifier());
    sender = BaseStrVar<SafeStrModifier>("sender", "", SafeStrModifier());
    text = BaseStrVar<SafeStrModifier>("text", "", SafeStrModifier());
    textvoice = BaseStrVar<SafeStrModifier>("textvoice", "", SafeStrModifier());
    urgent = ValueVar<bool>("urgent", false, false, false);
}

bool TaskMDS::SetField(const std::string& name, const std::string& value) {
    // A false from the own fields ends the call with false; only a true passes the key on to
    // TaskDB, which also handles "_id".
    if (!OwnFields().SetField(name, value)) return false;
    return TaskDB::SetField(name, value);
}

TaskTextFields TaskMDS::OwnTexts() {
    TaskTextFields texts;
    // mdsid and textvoice are left out here: Write adds mdsid once its value is decided, and
    // textvoice is put in below as held.
    PutStoredTexts(texts, accountingid, calltype, calloptions, confirm, contactnumber, creator, daysbeforecheckout,
                   delafterpost, description, expiration, filepath, language, operator_, private_, recid, sender,
                   text, urgent);
    texts[textvoice.key] = textvoice.value;  // as held, blanks included
    return texts;
}

int TaskMDS::Write(std::string& error) {
    if (mailbox.value.empty()) {
        error.clear();
        return DB_NO_KEY;
    }
    TaskTextFields texts = OwnTexts();
    const int32_t type = tasktype.value;
    const int32_t call = calltype.value;
    // Type 1 is a delivery for call types 0, 5 and 7 (the bits of 0xA1).
    const bool delivery = type == 0 || type == 2 || (type == 1 && call >= 0 && call <= 7 && ((0xA1 >> call) & 1));
    if (delivery) {
        // The id is drawn before CreateActivityRecord, which inserts the activity under it. A type
        // 1 task that is no delivery has its mdsid cleared, and other types keep theirs.
        mdsid = CreateUniqueId();
        CreateActivityRecord();
    } else if (type == 1) {
        mdsid = "";
    }
    texts[mdsid.key] = mdsid.value;
    return RealWrite(error, texts);
}

void TaskMDS::CreateActivityRecord() {
    MDSActivityDB activity;
    for (const auto& field : OwnTexts())
        if (!StaysWithTheTask(field.first)) activity.SetField(field.first, field.second);
    activity.deliver = scheduled.value;
    activity.type.Set(ActivityType(tasktype.value, calltype.value));
    if (!mdsid.value.empty()) activity.Insert(mdsid.value);
}

}  // namespace DBACCESS
