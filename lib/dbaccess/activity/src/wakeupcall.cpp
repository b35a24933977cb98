/*
 * Keeps scheduled wakeup calls in the "wakeupcall" collection and lists them by mailbox. An entry
 * can be made empty, read by its wakeupid, or read by its event time and mailbox; each path
 * declares the fields first. Reads and writes draw a new unique wakeupid when the entry has none.
 * Once read, eventtime and wakeupid are read-only, and SetField lowers those flags only for its
 * own assignment. Write inserts or replaces the call selected by its id, or by its mailbox and
 * event time, while the list functions fetch only each call's wakeupid and mailbox.
 */
#include "dbaccess/wakeupcall.h"

#include <cstdlib>
#include <exception>

#include "activitywrite.h"
#include "foundation/plfunc.h"

namespace DBACCESS {

using Poco::MongoDB::Document;

namespace {

// An empty wakeupid becomes a new unique id, read-only from then on.
void DrawWakeupId(BaseStrVar<SafeStrModifier>& wakeupid) {
    if (!wakeupid.value.empty()) return;
    // The flag is lowered so the assignment goes through, and it is raised afterwards whatever it
    // was before.
    wakeupid.readOnly = false;
    wakeupid = MongoDBBase::CreateUniqueId();
    wakeupid.readOnly = true;
}

}  // namespace

WakeupCallEntry::WakeupCallEntry() : MongoDBBase("wakeupcall") {
    // scheduled is declared in each constructor because DeclareFields does not touch it.
    scheduled = BaseStrVar<NumberStrModifier>("scheduled", "", NumberStrModifier());
    WakeupCallEntry::Init();
}

WakeupCallEntry::WakeupCallEntry(const std::string& wakeupId) : MongoDBBase("wakeupcall") {
    scheduled = BaseStrVar<NumberStrModifier>("scheduled", "", NumberStrModifier());
    DeclareFields();
    std::string error;
    // The read's error text is dropped here. A failed connection leaves the fields as
    // DeclareFields made them, with no wakeupid drawn.
    ReadById(wakeupId, error);
}

WakeupCallEntry::WakeupCallEntry(const std::string& eventTime, const std::string& mailboxNumber)
    : MongoDBBase("wakeupcall") {
    scheduled = BaseStrVar<NumberStrModifier>("scheduled", "", NumberStrModifier());
    DeclareFields();
    std::string error;
    ReadByMailboxTime(eventTime, mailboxNumber, error);
}

FieldList WakeupCallEntry::Fields() {
    return {actor,    attempts, eventtime, completed, created,  mailbox,  profileid, promptid, recurs,
            result,   scheduled, snoozes,  source,    tenantid, wakeupid, status,    timestamp};
}

void WakeupCallEntry::DeclareFields() {
    actor = BaseStrVar<SafeStrModifier>("actor", "", SafeStrModifier());
    attempts = ValueVar<int32_t>("attempts", 0, 0, 0);
    completed = BaseStrVar<NumberStrModifier>("completed", "", NumberStrModifier());
    created = BaseStrVar<NumberStrModifier>("created", "", NumberStrModifier());
    mailbox = BaseStrVar<NumberStrModifier>("mailbox", "", 20, NumberStrModifier());
    profileid = BaseStrVar<SafeStrModifier>("profileid", "", SafeStrModifier());
    promptid = ValueVar<int32_t>("promptid", 1668, 0, 0);
    recurs = ValueVar<bool>("recurs", false, false, false);
    result = ValueVar<int32_t>("result", -1, 0, 0);
    snoozes = ValueVar<int32_t>("snoozes", 0, 0, 0);
    source = ValueVar<int32_t>("source", -1, 0, 0);
    status = ValueVar<int32_t>("status", 0, 0, 0);
    timestamp = BaseStrVar<NumberStrModifier>("timestamp", "", NumberStrModifier());
    eventtime = BaseStrVar<NumberStrModifier>("eventtime", "", NumberStrModifier());
    tenantid = BaseStrVar<SafeStrModifier>("tenantid", "", SafeStrModifier());
    wakeupid = BaseStrVar<SafeStrModifier>("wakeupid", "", SafeStrModifier());
}

void WakeupCallEntry::Init() {
    DeclareFields();
    DrawWakeupId(wakeupid);
    scheduled.Load(scheduled.defaultValue);
}

bool WakeupCallEntry::SetField(const std::string& key, const std::string& text) {
    if (key == "_id") return TakeId(text);
    // A stored call keeps its event time and wakeupid.
    const bool fixed = key == "eventtime" || key == "wakeupid";
    // Both flags are lowered for either key and both are raised afterwards, so setting one of them
    // locks the other as well.
    if (fixed) eventtime.readOnly = wakeupid.readOnly = false;
    const bool notTaken = Fields().SetField(key, text);
    if (fixed) eventtime.readOnly = wakeupid.readOnly = true;
    return notTaken;
}

int WakeupCallEntry::Read(const Document& filter, bool keyMissing, const char* noConnection, std::string& error) {
    lastError.clear();
    // Whatever StartRead returns other than DB_OK, given keyMissing, is reported as
    // DB_NO_CONNECTION with the caller's message.
    if (StartRead(keyMissing) != DB_OK) {
        lastError = noConnection;
        lastResult = DB_NO_CONNECTION;
    } else {
        // The fields back to their defaults as Init leaves them; the new wakeupid is drawn only
        // when the read gives none.
        DeclareFields();
        scheduled.Load(scheduled.defaultValue);
        // The id, its kind and the kept fields are cleared so nothing from an earlier read carries
        // into this one.
        idKind = 0;
        id.clear();
        keptFields.clear();
        FindOptions options;
        options.limit = 1;
        options.singleBatch = true;
        try {
            FromDocument(FindDocuments(filter, options));
        } catch (...) {
            // A failing read still leaves the entry with a wakeupid before the exception moves on.
            DrawWakeupId(wakeupid);
            throw;
        }
        DrawWakeupId(wakeupid);
        // The lock applies whether the values came from the database or from the draw.
        eventtime.readOnly = wakeupid.readOnly = true;
        // FindDocuments set lastRead; a document without an id is none.
        lastResult = FinishRead(DB_OK, HasId());
    }
    error = lastError;
    return lastResult;
}

int WakeupCallEntry::ReadById(const std::string& wakeupId, std::string& error) {
    Document filter;
    filter.add("wakeupid", wakeupId);
    // An empty wakeupid is passed on as a missing key.
    return Read(filter, wakeupId.empty(), "Error connecting to database", error);
}

int WakeupCallEntry::ReadByMailboxTime(const std::string& eventTime, const std::string& mailboxNumber,
                                       std::string& error) {
    Document filter;
    filter.add("eventtime", eventTime);
    filter.add("mailbox", mailboxNumber);
    return Read(filter, eventTime.empty() || mailboxNumber.empty(), "Unable to connect to database", error);
}

int WakeupCallEntry::Write(std::string& error) {
    error.clear();
    // Without an event time or a mailbox nothing is sent, and the result is DB_NO_CONNECTION with
    // an empty error.
    if (eventtime.value.empty() || mailbox.value.empty()) return DB_NO_CONNECTION;
    return SendWrite(
        [this](MongoConnection& connection) {
            Document selector;
            if (HasId()) {
                selector = IdSelector();
            } else {
                // A call for the same mailbox and time replaces the earlier one.
                selector.add("eventtime", eventtime.value);
                selector.add("mailbox", mailbox.value);
            }
            DrawWakeupId(wakeupid);
            const std::string now = StoredTimeNow();
            // created is set only once, scheduled defaults to the event time, and timestamp is set
            // to the current time on every send.
            if (created.value.empty()) created = now;
            if (scheduled.value.empty()) scheduled = eventtime.value;
            timestamp = now;
            Document fields;
            Fields().AppendTo(fields);
            return activitywrite::InsertOrUpsert(connection, collection, selector, fields);
        },
        error, PL_FUNC, __LINE__);
}

bool WakeupCallEntry::IsValid() const {
    // An entry is valid only with a mailbox and an event time, and with any status other than -99.
    return !mailbox.value.empty() && !eventtime.value.empty() && status.value != -99;
}

namespace {

WakeupCallList ListCalls(const std::string& mailboxNumber, const std::string& collection, bool activeOnly,
                         ReadOutcome* outcome = nullptr) {
    WakeupCallList calls;
    MongoDBSearch search(collection);
    // Failed is set first, so an exception out of the search leaves that outcome for the caller.
    if (outcome) *outcome = ReadOutcome::Failed;
    Projection projection{"mailbox", "wakeupid"};
    if (activeOnly) projection.insert("status");
    // An empty mailbox number lists the calls of every mailbox.
    const SearchResultList results =
        mailboxNumber.empty() ? search.FindAll(projection) : search.Find("mailbox", mailboxNumber, projection);
    for (const auto& found : results) {
        const auto wakeupId = found.find("wakeupid");
        const auto mailbox = found.find("mailbox");
        if (wakeupId == found.end() || mailbox == found.end()) continue;
        if (activeOnly) {
            const auto status = found.find("status");
            if (status == found.end()) continue;
            // Status text that is not a number reads as 0 through atoi and so counts as active;
            // only the values 0 and 1 are kept.
            const int value = std::atoi(status->second.GetValue().c_str());
            if (value != 0 && value != 1) continue;
        }
        calls.emplace(wakeupId->second.GetValue(), mailbox->second.GetValue());
    }
    // A failed read gives Failed even when some calls were gathered; ListWakeupCalls and
    // ListActiveWakeupCalls return those calls as they are.
    if (outcome) *outcome = search.ReadFailed() ? ReadOutcome::Failed
                            : calls.empty()      ? ReadOutcome::Missing
                                                 : ReadOutcome::Found;
    return calls;
}

ReadOutcome ReadCalls(const std::string& mailboxNumber, const std::string& collection, bool activeOnly,
                      WakeupCallList& calls, std::string* error) {
    const ReadOutcome outcome = GuardedRead(
        [&] {
            ReadOutcome query = ReadOutcome::Failed;
            calls = ListCalls(mailboxNumber, collection, activeOnly, &query);
            return query;
        },
        error);
    // On failure the list is emptied, so callers of the Read functions never see part of a result.
    if (outcome == ReadOutcome::Failed) calls.clear();
    return outcome;
}

}  // namespace

WakeupCallList ListWakeupCalls(const std::string& mailboxNumber, const std::string& collection) {
    return ListCalls(mailboxNumber, collection, false);
}

WakeupCallList ListActiveWakeupCalls(const std::string& mailboxNumber, const std::string& collection) {
    return ListCalls(mailboxNumber, collection, true);
}

ReadOutcome ReadWakeupCalls(const std::string& mailboxNumber, const std::string& collection, WakeupCallList& calls,
                            std::string* error) {
    return ReadCalls(mailboxNumber, collection, false, calls, error);
}

ReadOutcome ReadActiveWakeupCalls(const std::string& mailboxNumber, const std::string& collection,
                                  WakeupCallList& calls, std::string* error) {
    return ReadCalls(mailboxNumber, collection, true, calls, error);
}

}  // namespace DBACCESS
