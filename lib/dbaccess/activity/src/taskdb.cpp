/*
 * Holds the fields shared by task records and writes them to the collection named at construction.
 * Init declares the common fields with their defaults, and SetField and SetArray load stored
 * values. RealWrite fills the scheduled and created times, adds any extra text and array fields a
 * derived task passes in, and sends one document keyed by the object id when there is one.
 * TaskTimeFromNow makes times in the stored text form, and SignalTaskQueue releases a named
 * semaphore by one count.
 */
#include "dbaccess/tasks.h"

#include <limits>

#include "foundation/helpers.h"
#include "foundation/plfunc.h"
#include "foundation/semaphore.h"
#include "platform/kernel.h"
#include "activitywrite.h"

namespace DBACCESS {

namespace {

constexpr const char* kTimeFormat = "%Y%m%d%H%M%S%s";

// A zero file time becomes empty text rather than a formatted date.
std::string TimeText(PLUTIL::FileTime time) { return time == 0 ? std::string() : PLUTIL::FormatFileTime(time, kTimeFormat); }

BaseStrVar<NumberStrModifier> TimeField(const char* key) {
    return BaseStrVar<NumberStrModifier>(key, "", 20, StrModifier());
}

}  // namespace

std::string TaskTimeFromNow(uint64_t offset) {
    const PLUTIL::FileTime now = PLUTIL::GetLocalFileTime();
    if (now == 0) return std::string();
    const uint64_t top = std::numeric_limits<uint64_t>::max();
    // The sum is capped at the largest value instead of wrapping. For example, with now at the
    // maximum minus 5 and an offset of 10, now is above the maximum minus 10, so the maximum
    // itself is formatted.
    return TimeText(now > top - offset ? top : now + offset);
}

bool SignalTaskQueue(const std::string& semaphoreName) {
    SEMAPHORE::Semaphore semaphore;
    // A semaphore that cannot be opened gives false; otherwise the result of the release is
    // returned.
    if (!semaphore.Open(semaphoreName)) return false;
    return PLATFORM::ReleaseSemaphore(semaphore.Handle(), 1);
}

TaskDB::TaskDB(const std::string& collectionName) : MongoDBBase(collectionName) { TaskDB::Init(); }

void TaskDB::Init() {
    idKind = 0;
    id.clear();
    retries = ValueVar<int32_t>("retries", 0, 0, 0);
    data = BaseStrVar<SafeStrModifier>("data", "", SafeStrModifier());
    listdata.clear();
    expire = TimeField("expire");
    maxretries = ValueVar<int32_t>("maxretries", 0, 0, 0);
    mailbox = BaseStrVar<SafeStrModifier>("mailbox", "", SafeStrModifier());
    priority = ValueVar<int32_t>("priority", 20, 0, 0);
    interval = ValueVar<int32_t>("interval", 0, 0, 0);
    taskref = BaseStrVar<SafeStrModifier>("taskref", "", SafeStrModifier());
    tasktype = ValueVar<int32_t>("tasktype", 0, 0, 0);
    start = TimeField("start");
    end = TimeField("end");
    scheduled = TimeField("scheduled");
    created = TimeField("created");
}

bool TaskDB::SetArray(const std::string& name, Poco::MongoDB::Array::Ptr array) {
    // Only the "listdata" key with a non-null array is read. Its elements are looked up under the
    // keys "0", "1" and so on and appended after any entries already held; every call returns
    // true.
    if (name == "listdata" && !array.isNull()) {
        const std::size_t n = array->size();
        for (std::size_t i = 0; i < n; ++i)
            listdata.push_back(array->Document::get<std::string>(std::to_string(i)));
    }
    return true;
}

bool TaskDB::SetField(const std::string& name, const std::string& text) {
    if (name == "_id") return TakeId(text);
    return Fields().SetField(name, text);
}

int TaskDB::Write(std::string& error) { return RealWrite(error); }

void TaskDB::SetDefaultExpire() { expire = TaskTimeFromNow(kTaskHour); }

int TaskDB::RealWrite(std::string& error, const TaskTextFields& textFields, const TaskArrayFields& arrayFields) {
    error.clear();
    if (!Connect()) return DB_NO_CONNECTION;

    // One clock reading serves both defaults. A zero reading is empty text, so created then stays
    // empty, and scheduled takes start's value or stays empty.
    const std::string now = TimeText(PLUTIL::GetLocalFileTime());
    if (scheduled.value.empty()) scheduled = start.value.empty() ? now : start.value;
    if (created.value.empty()) created = now;

    Poco::MongoDB::Document::Ptr document = new Poco::MongoDB::Document();
    Fields().AppendTo(*document);
    // Extra fields from a derived task go in after the declared ones; entries with an empty key,
    // or with a null array, are skipped.
    for (const auto& field : textFields)
        if (!field.first.empty()) document->add(field.first, field.second);
    for (const auto& field : arrayFields)
        if (!field.first.empty() && !field.second.isNull()) document->add(field.first, field.second);
    if (!listdata.empty()) {
        Poco::MongoDB::Array::Ptr list = new Poco::MongoDB::Array();
        // The list is stored as an array keyed by position, the same keys that SetArray reads
        // back.
        for (std::size_t i = 0; i < listdata.size(); ++i) list->add(std::to_string(i), listdata[i]);
        document->add("listdata", list);
    }

    const std::string taskId = id;
    const Poco::MongoDB::Document selector = taskId.empty() ? Poco::MongoDB::Document() : ObjectIdSelector(taskId);
    return SendWrite(
        [&](MongoConnection& c) { return activitywrite::InsertOrUpsert(c, collection, selector, *document); },
        error, PL_FUNC, __LINE__);
}

}  // namespace DBACCESS
