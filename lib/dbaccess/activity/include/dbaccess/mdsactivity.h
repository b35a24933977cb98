#pragma once
// The activity record of one message delivery: a document of the collection "mdsactivity" whose
// "_id" is the delivery id ("mdsid") of the task that started it. This system inserts it with the
// parameters of the delivery; the "activity" and "recipients" arrays are added by the callout
// service and read back into MDSActivity and MDSRecipient entries.
#include <cstdint>
#include <map>
#include <string>

#include <Poco/MongoDB/Array.h>
#include <Poco/MongoDB/Document.h>
#include <Poco/String.h>

#include "dbaccess/fieldlist.h"
#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

// The text form in which delivery records store every field: a number in decimal, a flag "0"
// or "1", a text trimmed of white space at both ends.
template <class M>
std::string StoredText(const BaseStrVar<M>& field) {
    return Poco::trim(field.value);
}
template <class T>
std::string StoredText(const ValueVar<T>& field) {
    return field.ToString();
}
// Appends each field under its key as its stored text.
template <class... F>
void AppendStoredTexts(Poco::MongoDB::Document& document, const F&... fields) {
    (document.add(fields.key, StoredText(fields)), ...);
}
// Puts each field's stored text under its key.
template <class... F>
void PutStoredTexts(std::map<std::string, std::string>& texts, const F&... fields) {
    ((texts[fields.key] = StoredText(fields)), ...);
}

// One entry of "activity".
class MDSActivity : public MongoDBBase {
public:
    ValueVar<int32_t> activity;
    BaseStrVar<SafeStrModifier> detail;
    BaseStrVar<SafeStrModifier> mailbox;     // at most 20 characters
    BaseStrVar<SafeStrModifier> number;      // at most 60 characters
    BaseStrVar<NumberStrModifier> timestamp;  // at most 60 digits

    MDSActivity();
    MDSActivity(const MDSActivity&) = default;
    MDSActivity& operator=(const MDSActivity&) = default;
    ~MDSActivity() override = default;

    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

private:
    FieldList Fields();
};

// One entry of "recipients".
class MDSRecipient : public MongoDBBase {
public:
    ValueVar<int32_t> activity;
    BaseStrVar<SafeStrModifier> mailbox;
    BaseStrVar<SafeStrModifier> name;
    BaseStrVar<SafeStrModifier> room;

    MDSRecipient(int32_t activityCode, const std::string& mailboxNumber, const std::string& roomNumber,
                 const std::string& recipientName);
    MDSRecipient(const MDSRecipient&) = default;
    MDSRecipient& operator=(const MDSRecipient&) = default;
    ~MDSRecipient() override = default;

    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

private:
    FieldList Fields();
};

class MDSActivityDB : public MongoDBBase {
public:
    BaseStrVar<SafeStrModifier> accountingid;
    ValueVar<int32_t> calloptions;
    ValueVar<bool> confirm;
    BaseStrVar<SafeStrModifier> contactnumber;
    BaseStrVar<SafeStrModifier> creator;
    BaseStrVar<NumberStrModifier> created;  // set by Insert
    ValueVar<bool> delafterpost;
    BaseStrVar<SafeStrModifier> deliver;  // the task's "scheduled"
    BaseStrVar<SafeStrModifier> description;
    ValueVar<int32_t> daysbeforecheckout;  // 0 to 3
    BaseStrVar<SafeStrModifier> expiration;
    ValueVar<int32_t> language;
    BaseStrVar<FilepathStrModifier> filepath;
    ValueVar<bool> operator_;  // key "operator"
    BaseStrVar<NumberStrModifier> recid;
    BaseStrVar<SafeStrModifier> text;
    BaseStrVar<SafeStrModifier> textvoice;
    ValueVar<int32_t> type;                   // 0, 1, 2 or 3 after the task's kind
    BaseStrVar<NumberStrModifier> timestamp;  // set by Insert
    ValueVar<bool> urgent;
    // Read back: "activity" entries by their trimmed timestamp, "recipients" by their mailbox.
    std::multimap<std::string, MDSActivity> activities;
    std::multimap<std::string, MDSRecipient> recipients;

    MDSActivityDB();
    MDSActivityDB(const MDSActivityDB&) = default;
    MDSActivityDB& operator=(const MDSActivityDB&) = default;
    ~MDSActivityDB() override = default;

    // Every field back to its default; the id and the entries stay.
    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;
    // Reads "activity" and "recipients"; arrays of any other name are dropped.
    bool SetArray(const std::string& key, Poco::MongoDB::Array::Ptr array) override;

    // Inserts the record under that id, stamped with the time now. A duplicate id is tried
    // again, ten attempts 200 ms apart. 0 inserted; -96 empty id (nothing sent); -50 no
    // connection; -46 the last attempt failed or the client threw (the text in lastError).
    int Insert(const std::string& mdsId);

private:
    FieldList Fields();
    void ReadActivities(const Poco::MongoDB::Array& array);
    void ReadRecipients(const Poco::MongoDB::Array& array);
};

}  // namespace DBACCESS
