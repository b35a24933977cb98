#pragma once
// A queued task for one of the product's services: one document of a task collection
// ("taskspbxlink", "tasksmailbox", "isi-task", "tasksrecmsgs", "taskstessmail"). Every task kind
// derives from TaskDB, adds its own fields and writes through TaskDB::RealWrite; the queues that
// have a semaphore are signalled after a good write, never before.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <Poco/MongoDB/Array.h>

#include "dbaccess/fieldlist.h"
#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

// Extra fields of a task kind, written after the shared ones in ascending order of their names.
using TaskTextFields = std::map<std::string, std::string>;
using TaskArrayFields = std::map<std::string, Poco::MongoDB::Array::Ptr>;

// One hour and 24 hours in file-time units (100 ns).
constexpr uint64_t kTaskHour = 36000000000ULL;
constexpr uint64_t kTaskDay = 24 * kTaskHour;

class TaskDB : public MongoDBBase {
public:
    // Time texts are local "%Y%m%d%H%M%S%s", digits only, at most 20 characters.
    ValueVar<int32_t> retries;
    BaseStrVar<SafeStrModifier> data;
    BaseStrVar<NumberStrModifier> expire;
    ValueVar<int32_t> maxretries;
    BaseStrVar<SafeStrModifier> mailbox;
    ValueVar<int32_t> priority;  // default 20
    ValueVar<int32_t> interval;
    BaseStrVar<SafeStrModifier> taskref;
    ValueVar<int32_t> tasktype;
    BaseStrVar<NumberStrModifier> start;
    BaseStrVar<NumberStrModifier> end;
    BaseStrVar<NumberStrModifier> scheduled;
    BaseStrVar<NumberStrModifier> created;
    // Written as the array "listdata" ("0", "1", ...) when not empty.
    std::vector<std::string> listdata;
    // The task id is the base's id: the "_id" text of a task read from its collection, empty
    // for a new task.

    explicit TaskDB(const std::string& collectionName);
    TaskDB(const TaskDB&) = default;
    TaskDB& operator=(const TaskDB&) = default;
    ~TaskDB() override = default;

    // The shared fields in their stored order.
    FieldList Fields() {
        return {priority, scheduled, taskref, tasktype, retries, maxretries, mailbox,
                interval, start,     end,     expire,   created, data};
    }

    // Empties the task id and "listdata" and declares the shared fields at their defaults.
    void Init() override;
    // "listdata": every element in key order is appended as a string (an element of another
    // type throws the library's cast error); other arrays are left to the base.
    bool SetArray(const std::string& name, Poco::MongoDB::Array::Ptr array) override;
    // "_id" sets the task id; the shared keys load their fields.
    bool SetField(const std::string& name, const std::string& text) override;
    // RealWrite without extra fields.
    virtual int Write(std::string& error);

    // Inserts a new task (no "_id": the server gives it one and the object keeps no id, so a
    // second write inserts a further task) or upserts a task read back by its id. "scheduled"
    // ("start", else now) and "created" (now) are filled when empty. Every shared field is
    // written; extra fields with empty names are left out. 0 written; -46 the server's or the
    // driver's error text (a driver exception is also logged); -50 no connection, nothing filled.
    int RealWrite(std::string& error, const TaskTextFields& textFields = TaskTextFields(),
                  const TaskArrayFields& arrayFields = TaskArrayFields());
    // "expire" = now plus one hour.
    void SetDefaultExpire();
};

// The local time now plus offset, as a stored time text.
std::string TaskTimeFromNow(uint64_t offset);
// Releases the queue's named semaphore ("Global\" + name) by 1 when it exists; a missing one
// is no error (the consuming service creates it). False when none was released.
bool SignalTaskQueue(const std::string& semaphoreName);

}  // namespace DBACCESS
