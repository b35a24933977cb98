/*
 * Builds a mailbox activity record and stores it in the "reportmbactivity" collection. Both
 * constructors go through Init, which declares every field and stamps the current time; the second
 * constructor then sets the activity code, mailbox and detail. Write connects first, turns the
 * fields into one document and hands it to the shared insert-or-upsert. It selects the stored
 * record by its object id when one is held.
 */
#include "dbaccess/reportmbactivity.h"

#include "activitywrite.h"
#include "foundation/plfunc.h"

namespace DBACCESS {

ReportMailboxActivityDB::ReportMailboxActivityDB() : MongoDBBase("reportmbactivity") {
    ReportMailboxActivityDB::Init();
}

ReportMailboxActivityDB::ReportMailboxActivityDB(int32_t activityCode, const std::string& mailboxNumber,
                                                 const std::string& detailText)
    : ReportMailboxActivityDB() {
    activity.Set(activityCode, true);
    mailbox = mailboxNumber;
    detail = detailText;
}

void ReportMailboxActivityDB::Init() {
    idKind = 0;
    id.clear();
    activity = ValueVar<int32_t>("activity", 0, 0, 0);
    mailbox = BaseStrVar<SafeStrModifier>("mailbox", "", 20, StrModifier());
    method = ValueVar<int32_t>("method", 0, 0, 0);
    result = ValueVar<int32_t>("result", 0, 0, 0);
    number = BaseStrVar<SafeStrModifier>("number", "", 60, StrModifier());
    timestamp = BaseStrVar<NumberStrModifier>("timestamp", "", 60, StrModifier());
    line = ValueVar<int32_t>("line", 0, 0, 0);
    detail = BaseStrVar<SafeStrModifier>("detail", "", StrModifier());
    msgtofrom = BaseStrVar<SafeStrModifier>("msgtofrom", "", StrModifier());
    msgfile = BaseStrVar<FilenameStrModifier>("msgfile", "", StrModifier());
    msgenvelope = BaseStrVar<FilenameStrModifier>("msgenvelope", "", StrModifier());
    msgcreatedby = BaseStrVar<SafeStrModifier>("msgcreatedby", "", StrModifier());
    uniqueid = BaseStrVar<SafeStrModifier>("uniqueid", "", StrModifier());
    expiration = BaseStrVar<SafeStrModifier>("expiration", "", StrModifier());
    username = BaseStrVar<SafeStrModifier>("username", "", StrModifier());
    timestamp = StoredTimeNow();
}

bool ReportMailboxActivityDB::SetField(const std::string& name, const std::string& text) {
    // The key "_id" goes to TakeId; every other key goes to the field list, and its result is
    // returned.
    if (name == "_id") return TakeId(text);
    return Fields().SetField(name, text);
}

int ReportMailboxActivityDB::Write(std::string& error) {
    error.clear();
    // A failed connection returns before any field is touched, so the timestamp stays as it was.
    if (!Connect()) return DB_NO_CONNECTION;
    const std::string reportId = id;
    // Only a record without an id gets a fresh timestamp, and only when its own was cleared.
    if (reportId.empty() && timestamp.value.empty()) timestamp = StoredTimeNow();
    Poco::MongoDB::Document::Ptr document = new Poco::MongoDB::Document();
    Fields().AppendTo(*document);
    // An empty id gives an empty selector; otherwise the id is matched as an object id.
    const Poco::MongoDB::Document selector =
        reportId.empty() ? Poco::MongoDB::Document() : ObjectIdSelector(reportId);
    return SendWrite(
        [&](MongoConnection& c) { return activitywrite::InsertOrUpsert(c, collection, selector, *document); },
        error, PL_FUNC, __LINE__);
}

}  // namespace DBACCESS
