#pragma once
// One wake-up call: a document of the collection "wakeupcall". A call is found by its document
// id, by its "wakeupid" (a UUID the record makes) or by mailbox and event time, the key a new call
// is written under. "wakeupid" is read-only from Init on; "eventtime" once a call was loaded.
#include <cstdint>
#include <map>
#include <string>

#include "dbaccess/fieldlist.h"
#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/mongodbsearch.h"

namespace DBACCESS {

class WakeupCallEntry : public MongoDBBase {
public:
    BaseStrVar<SafeStrModifier> actor;
    ValueVar<int32_t> attempts;
    BaseStrVar<NumberStrModifier> completed;
    BaseStrVar<NumberStrModifier> created;  // set by Write when empty
    BaseStrVar<NumberStrModifier> mailbox;  // at most 20 digits
    BaseStrVar<SafeStrModifier> profileid;
    ValueVar<int32_t> promptid;
    ValueVar<bool> recurs;  // repeats daily
    ValueVar<int32_t> result;
    ValueVar<int32_t> snoozes;
    ValueVar<int32_t> source;
    ValueVar<int32_t> status;  // 0 and 1 active, -99 invalid
    BaseStrVar<NumberStrModifier> timestamp;  // set by every Write
    BaseStrVar<NumberStrModifier> eventtime;  // "%Y%m%d%H%M"
    BaseStrVar<SafeStrModifier> tenantid;
    BaseStrVar<SafeStrModifier> wakeupid;
    BaseStrVar<NumberStrModifier> scheduled;  // set by Write to the event time when empty
    int lastResult = 0;                       // of the last read

    WakeupCallEntry();
    // Reads the call with that wakeupid; the outcome stays in lastResult and lastError.
    explicit WakeupCallEntry(const std::string& wakeupId);
    // Reads the call of that mailbox at that event time.
    WakeupCallEntry(const std::string& eventTime, const std::string& mailboxNumber);
    WakeupCallEntry(const WakeupCallEntry&) = default;
    WakeupCallEntry& operator=(const WakeupCallEntry&) = default;
    ~WakeupCallEntry() override = default;

    // Every field but "scheduled" back to its default with a new "wakeupid" (read-only; the
    // UUID costs a 100 ms pause), then "scheduled" emptied. The id is left alone.
    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    // 0 found; -47 not found (fields at their defaults, a fresh "wakeupid"); -50 empty key or no
    // connection ("Error connecting to database", by mailbox and time "Unable to connect to
    // database"). Exceptions of the database client reach the caller.
    int ReadById(const std::string& wakeupId, std::string& error);
    int ReadByMailboxTime(const std::string& eventTime, const std::string& mailboxNumber, std::string& error);
    // Upsert of every field, by the id when loaded, else by event time and mailbox: 0; -50 empty
    // event time or mailbox, or no connection; -46 with the server's or the client's text.
    int Write(std::string& error);
    // Mailbox and event time set and status not -99.
    bool IsValid() const;

private:
    FieldList Fields();
    // The sixteen fields of Init at their defaults, without a wakeupid.
    void DeclareFields();
    int Read(const Poco::MongoDB::Document& filter, bool keyMissing, const char* noConnection, std::string& error);
};

// wakeupid -> mailbox, ordered by NumericStringLess; equal wakeupids are all kept.
using WakeupCallList = std::multimap<std::string, std::string, NumericStringOrder>;

// The calls of a mailbox (every call when the mailbox is empty). Empty without a connection;
// exceptions of the database client reach the caller.
WakeupCallList ListWakeupCalls(const std::string& mailboxNumber, const std::string& collection);
// The same, only calls whose "status" is 0 or 1.
WakeupCallList ListActiveWakeupCalls(const std::string& mailboxNumber, const std::string& collection);
// The same two lists with what the search came to: Failed without a connection or when the
// driver fails (never thrown; calls then empty, and error, when given, says why), Missing when
// there is none, else Found.
ReadOutcome ReadWakeupCalls(const std::string& mailboxNumber, const std::string& collection, WakeupCallList& calls,
                            std::string* error = nullptr);
ReadOutcome ReadActiveWakeupCalls(const std::string& mailboxNumber, const std::string& collection,
                                  WakeupCallList& calls, std::string* error = nullptr);

}  // namespace DBACCESS
