#pragma once
// The audit entry of one hospitality operation on one mailbox: one document of
// "reportmbactivity", written once at the end of the operation with all fifteen fields.
#include <cstdint>
#include <string>

#include "dbaccess/fieldlist.h"
#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

// "activity" of a report.
enum MailboxActivity : int32_t {
    MBACTIVITY_CHECKIN = 21,
    MBACTIVITY_CHECKOUT = 22,
    MBACTIVITY_UPDATE = 23,
    MBACTIVITY_WAKEUP_SET = 24,
    MBACTIVITY_WAKEUP_CANCEL = 25,
    MBACTIVITY_MOVE = 27,
};

class ReportMailboxActivityDB : public MongoDBBase {
public:
    ValueVar<int32_t> activity;
    BaseStrVar<SafeStrModifier> mailbox;  // at most 20
    ValueVar<int32_t> method;             // channel of the request
    ValueVar<int32_t> result;             // result code: 0 success, 6 failed
    BaseStrVar<SafeStrModifier> number;   // at most 60
    BaseStrVar<NumberStrModifier> timestamp;  // at most 60; the time Init ran
    ValueVar<int32_t> line;
    BaseStrVar<SafeStrModifier> detail;
    BaseStrVar<SafeStrModifier> msgtofrom;
    BaseStrVar<FilenameStrModifier> msgfile;
    BaseStrVar<FilenameStrModifier> msgenvelope;
    BaseStrVar<SafeStrModifier> msgcreatedby;
    BaseStrVar<SafeStrModifier> uniqueid;
    BaseStrVar<SafeStrModifier> expiration;
    BaseStrVar<SafeStrModifier> username;

    ReportMailboxActivityDB();
    ReportMailboxActivityDB(int32_t activityCode, const std::string& mailboxNumber, const std::string& detailText);
    ReportMailboxActivityDB(const ReportMailboxActivityDB&) = default;
    ReportMailboxActivityDB& operator=(const ReportMailboxActivityDB&) = default;
    ~ReportMailboxActivityDB() override = default;

    // The fifteen fields in their stored order.
    FieldList Fields() {
        return {activity, mailbox,     method,   result,     number,   timestamp, line,        detail,
                msgtofrom, msgfile, msgenvelope, uniqueid, expiration, username, msgcreatedby};
    }

    // Empties the id, declares the fields and stamps "timestamp" now.
    void Init() override;
    // "_id" sets the id (an ObjectId text); the fifteen keys load their fields.
    bool SetField(const std::string& name, const std::string& text) override;
    // Without an id: inserts a new report (a "timestamp" emptied meanwhile becomes now; the
    // record keeps no id, so a second write inserts another). With an id: upsert of the fifteen
    // fields by that ObjectId. 0; -46 the server's or the driver's text; -50 no connection.
    int Write(std::string& error);
};

}  // namespace DBACCESS
