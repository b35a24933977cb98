#pragma once
// A message-delivery task in "tasksrecmsgs" for the callout service (no semaphore wakes it).
// Writing a delivery kind gives the task a new delivery id ("mdsid") and first inserts the
// activity record of that id into "mdsactivity".
#include <cstdint>
#include <string>

#include "dbaccess/fieldlist.h"
#include "dbaccess/fields.h"
#include "dbaccess/mdsactivity.h"
#include "dbaccess/tasks.h"

namespace DBACCESS {

class TaskMDS : public TaskDB {
public:
    BaseStrVar<SafeStrModifier> accountingid;  // at most 40 characters
    ValueVar<int32_t> calltype;
    ValueVar<int32_t> calloptions;
    ValueVar<bool> confirm;
    BaseStrVar<SafeStrModifier> contactnumber;  // at most 20 characters
    BaseStrVar<SafeStrModifier> creator;
    ValueVar<int32_t> daysbeforecheckout;  // 0 to 3
    ValueVar<bool> delafterpost;
    BaseStrVar<SafeStrModifier> description;
    BaseStrVar<SafeStrModifier> expiration;  // at most 20 characters
    BaseStrVar<FilepathStrModifier> filepath;
    ValueVar<int32_t> language;  // default 101
    BaseStrVar<SafeStrModifier> mdsid;
    ValueVar<bool> operator_;  // key "operator"
    ValueVar<bool> private_;   // key "private"
    BaseStrVar<NumberStrModifier> recid;
    BaseStrVar<SafeStrModifier> sender;
    BaseStrVar<SafeStrModifier> text;
    BaseStrVar<SafeStrModifier> textvoice;
    ValueVar<bool> urgent;

    TaskMDS();
    TaskMDS(const TaskMDS&) = default;
    TaskMDS& operator=(const TaskMDS&) = default;
    ~TaskMDS() override = default;

    // The shared task fields and the own ones at their defaults.
    void Init() override;
    bool SetField(const std::string& name, const std::string& value) override;
    // 3 when "mailbox" is empty (nothing stored); else the result of TaskDB::RealWrite. Task
    // type 0 or 2, and type 1 with call type 0, 5 or 7, get a new "mdsid" and its activity
    // record; other call types of type 1 an empty "mdsid"; other types keep theirs.
    int Write(std::string& error) override;
    // Inserts the activity record of the current values under "mdsid" (none when it is empty).
    // Its result is not reported: a failed insert never stops the task.
    void CreateActivityRecord();

private:
    FieldList OwnFields();
    // The own fields but "mdsid" in their stored text form.
    TaskTextFields OwnTexts();
};

}  // namespace DBACCESS
