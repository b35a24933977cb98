/*
 * Builds one report record for the "reporteas" collection and stores it. The constructor resets
 * every field through Init and then fills the record from its arguments. SetField loads stored
 * text back by key, and Write sends the fields that Fields lists as one document, selected by id
 * when the record has one.
 */
#include "dbaccess/reporteas.h"

#include "activitywrite.h"
#include "foundation/plfunc.h"

namespace DBACCESS {

ReportEASActivityDB::ReportEASActivityDB(const std::string& sourceText, const std::string& callerText,
                                         const std::string& calledText, int32_t channel,
                                         const std::string& detailText)
    : MongoDBBase("reporteas") {
    // Init runs first so the assignments below land on freshly declared fields; the channel number
    // is kept in the "result" field.
    ReportEASActivityDB::Init();
    state.Set(1000);
    source = sourceText;
    caller = callerText;
    called = calledText;
    detail = detailText;
    result.Set(channel);
}

FieldList ReportEASActivityDB::Fields() {
    // These ten fields are all that SetField can load by key and all that Write puts into the
    // document.
    return {state, caller, called, source, result, timestamp, mailbox, name, raw, detail};
}

void ReportEASActivityDB::Init() {
    idKind = 0;
    id.clear();
    state = ValueVar<int32_t>("state", 0, 0, 0);
    called = BaseStrVar<SafeStrModifier>("called", "", SafeStrModifier());
    caller = BaseStrVar<SafeStrModifier>("caller", "", SafeStrModifier());
    source = BaseStrVar<SafeStrModifier>("source", "", SafeStrModifier());
    result = ValueVar<int32_t>("result", 0, 0, 0);
    timestamp = BaseStrVar<NumberStrModifier>("timestamp", "", 60, NumberStrModifier());
    detail = BaseStrVar<SafeStrModifier>("detail", "", SafeStrModifier());
    mailbox = BaseStrVar<SafeStrModifier>("mailbox", "", SafeStrModifier());
    name = BaseStrVar<SafeStrModifier>("name", "", SafeStrModifier());
    raw = BaseStrVar<StrModifier>("raw", "", StrModifier());
    timestamp = StoredTimeNow();
}

bool ReportEASActivityDB::SetField(const std::string& key, const std::string& text) {
    // The key "_id" goes to TakeId; every other key is handed to the field list, and its result is
    // returned unchanged.
    if (key == "_id") return TakeId(text);
    return Fields().SetField(key, text);
}

int ReportEASActivityDB::Write(std::string& error) {
    return SendWrite(
        [this](MongoConnection& connection) {
            // A record without an id whose timestamp was cleared gets the current time; a record
            // with an id keeps what it holds.
            if (!HasId() && timestamp.value.empty()) timestamp = StoredTimeNow();
            Poco::MongoDB::Document fields;
            Fields().AppendTo(fields);
            const Poco::MongoDB::Document selector = HasId() ? IdSelector() : Poco::MongoDB::Document();
            return activitywrite::InsertOrUpsert(connection, collection, selector, fields);
        },
        error, PL_FUNC, __LINE__);
}

}  // namespace DBACCESS
