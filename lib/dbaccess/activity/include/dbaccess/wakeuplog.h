#pragma once
// One entry of the wake-up call history: a document of the collection "wakeuplog". A write sends
// "wakeupid" and "eventtime" and, of the other fields, only those the caller changed.
#include <cstdint>
#include <string>

#include "dbaccess/fieldlist.h"
#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

class WakeupLogDB : public MongoDBBase {
public:
    BaseStrVar<SafeStrModifier> actor;
    ValueVar<int32_t> action;  // 0 call set, 1 call cancelled
    BaseStrVar<NumberStrModifier> archived;
    ValueVar<int32_t> count;
    BaseStrVar<SafeStrModifier> fname;
    BaseStrVar<SafeStrModifier> lname;
    ValueVar<int32_t> line;
    BaseStrVar<SafeStrModifier> profileid;
    ValueVar<int32_t> promptid;
    BaseStrVar<NumberStrModifier> mailbox;  // at most 20 digits
    BaseStrVar<SafeStrModifier> notes;
    ValueVar<int32_t> result;  // 0 scheduled, 8 cancelled, 10 not scheduled
    ValueVar<int32_t> source;
    BaseStrVar<NumberStrModifier> timestamp;  // set by Write when empty
    BaseStrVar<SafeStrModifier> wakeupid;     // read-only once loaded
    BaseStrVar<NumberStrModifier> eventtime;  // read-only once loaded
    BaseStrVar<SafeStrModifier> tenantid;

    WakeupLogDB();
    WakeupLogDB(const WakeupLogDB&) = default;
    WakeupLogDB& operator=(const WakeupLogDB&) = default;
    ~WakeupLogDB() override = default;

    // Every field back to its default, not changed, not read-only; the id is left alone.
    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    // Insert of a new entry, upsert by the id of a loaded one: 0; -50 "Unable to connect to
    // database"; -46 with the server's or the client's text.
    int Write(std::string& error);

private:
    // Always written, first.
    FieldList CallFields();
    // The fields written when changed, in their stored order.
    FieldList ChangedFields();
};

}  // namespace DBACCESS
