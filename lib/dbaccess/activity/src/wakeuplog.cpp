/*
 * Writes wakeup call log entries to the "wakeuplog" collection. The fields are split into two
 * lists. The first holds the call an entry names, wakeupid and eventtime, which SetField sets only
 * with their read-only flags lowered and which Write always sends. The second holds the changed
 * fields, of which Write sends only those that AppendModifiedTo adds. The document is selected by
 * id when the entry has one.
 */
#include "dbaccess/wakeuplog.h"

#include "activitywrite.h"
#include "foundation/plfunc.h"

namespace DBACCESS {

WakeupLogDB::WakeupLogDB() : MongoDBBase("wakeuplog") { WakeupLogDB::Init(); }

FieldList WakeupLogDB::CallFields() { return {wakeupid, eventtime}; }

FieldList WakeupLogDB::ChangedFields() {
    return {actor,   action,   archived, count,  fname,  lname,     line,    profileid,
            promptid, mailbox, notes,    result, source, timestamp, tenantid};
}

// Init declares the fields only; the id and its kind are not reset here.
void WakeupLogDB::Init() {
    actor = BaseStrVar<SafeStrModifier>("actor", "", SafeStrModifier());
    action = ValueVar<int32_t>("action", -1, 0, 0);
    archived = BaseStrVar<NumberStrModifier>("archived", "", NumberStrModifier());
    count = ValueVar<int32_t>("count", 0, 0, 0);
    fname = BaseStrVar<SafeStrModifier>("fname", "", SafeStrModifier());
    lname = BaseStrVar<SafeStrModifier>("lname", "", SafeStrModifier());
    line = ValueVar<int32_t>("line", -1, 0, 0);
    profileid = BaseStrVar<SafeStrModifier>("profileid", "", SafeStrModifier());
    promptid = ValueVar<int32_t>("promptid", 0, 0, 0);
    mailbox = BaseStrVar<NumberStrModifier>("mailbox", "", 20, NumberStrModifier());
    notes = BaseStrVar<SafeStrModifier>("notes", "", SafeStrModifier());
    result = ValueVar<int32_t>("result", -1, 0, 0);
    source = ValueVar<int32_t>("source", -1, 0, 0);
    timestamp = BaseStrVar<NumberStrModifier>("timestamp", "", NumberStrModifier());
    wakeupid = BaseStrVar<SafeStrModifier>("wakeupid", "", SafeStrModifier());
    eventtime = BaseStrVar<NumberStrModifier>("eventtime", "", NumberStrModifier());
    tenantid = BaseStrVar<SafeStrModifier>("tenantid", "", SafeStrModifier());
}

bool WakeupLogDB::SetField(const std::string& key, const std::string& text) {
    if (key == "_id") return TakeId(text);
    if (key == "wakeupid" || key == "eventtime") {
        // A stored entry keeps the call it names.
        wakeupid.readOnly = eventtime.readOnly = false;
        CallFields().SetField(key, text);
        wakeupid.readOnly = eventtime.readOnly = true;
        return false;
    }
    return ChangedFields().SetField(key, text);
}

int WakeupLogDB::Write(std::string& error) {
    error.clear();
    lastError.clear();
    // A failed connection puts the same message into error and lastError before anything is sent.
    if (!Connect()) {
        error = lastError = "Unable to connect to database";
        return DB_NO_CONNECTION;
    }
    return SendWrite(
        [this](MongoConnection& connection) {
            if (timestamp.value.empty()) timestamp = StoredTimeNow();
            Poco::MongoDB::Document fields;
            CallFields().AppendTo(fields);
            // The call fields go in whole; of the rest only modified ones are added, with
            // timestamp filled first if it was empty.
            ChangedFields().AppendModifiedTo(fields);
            const Poco::MongoDB::Document selector = HasId() ? IdSelector() : Poco::MongoDB::Document();
            return activitywrite::InsertOrUpsert(connection, collection, selector, fields);
        },
        error, PL_FUNC, __LINE__);
}

}  // namespace DBACCESS
