/*
 * Maps a record of the "mdsactivity" collection along with its embedded arrays of activity entries
 * and recipients. MDSActivity and MDSRecipient are the subdocument types. MDSActivityDB's SetArray
 * callback turns the "activity" array into a map keyed by timestamp and the "recipients" array
 * into a map keyed by mailbox. Insert stamps the record, uses the id the caller gives, and retries
 * on duplicate-key errors with a fixed pause between attempts.
 */
#include "dbaccess/mdsactivity.h"

#include <chrono>
#include <exception>
#include <thread>

#include <Poco/Exception.h>

#include "foundation/mask.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"

namespace DBACCESS {

using Poco::MongoDB::Array;
using Poco::MongoDB::ConcreteElement;
using Poco::MongoDB::Document;
using Poco::MongoDB::Element;

namespace {

const int kInsertAttempts = 10;
const std::chrono::milliseconds kDuplicatePause(200);
// The MongoDB server's error code for a duplicate key.
const int32_t kDuplicateKey = 11000;

// The embedded document at that index of an array; empty for a missing or other element.
Document::Ptr DocumentAt(const Array& array, std::size_t index) {
    // BSON arrays key their elements by decimal index strings such as "0" and "1", so the array is
    // read as a document and looked up by name.
    Element::Ptr e = static_cast<const Document&>(array).get(std::to_string(index));
    // A missing element or one that is not an embedded document yields a null pointer.
    const auto* d = e.isNull() ? nullptr : dynamic_cast<const ConcreteElement<Document::Ptr>*>(e.get());
    return d ? d->value() : Document::Ptr();
}

// The value of a named element of exactly that type.
template <class T>
bool ValueOf(const Document& document, const std::string& name, T& out) {
    // The element's type must match exactly: an "activity" stored as a 64-bit integer does not
    // match Poco::Int32 and returns false.
    Element::Ptr e = document.get(name);
    const auto* v = e.isNull() ? nullptr : dynamic_cast<const ConcreteElement<T>*>(e.get());
    if (v) out = v->value();
    return v != nullptr;
}

}  // namespace

// --- MDSActivity -----------------------------------------------------------------------------

MDSActivity::MDSActivity() { MDSActivity::Init(); }

FieldList MDSActivity::Fields() { return {activity, detail, mailbox, number, timestamp}; }

void MDSActivity::Init() {
    activity = ValueVar<int32_t>("activity", 0, 0, 0);
    detail = BaseStrVar<SafeStrModifier>("detail", "", SafeStrModifier());
    mailbox = BaseStrVar<SafeStrModifier>("mailbox", "", 20, SafeStrModifier());
    number = BaseStrVar<SafeStrModifier>("number", "", 60, SafeStrModifier());
    timestamp = BaseStrVar<NumberStrModifier>("timestamp", "", 60, NumberStrModifier());
}

bool MDSActivity::SetField(const std::string& key, const std::string& text) { return Fields().SetField(key, text); }

// --- MDSRecipient ----------------------------------------------------------------------------

MDSRecipient::MDSRecipient(int32_t activityCode, const std::string& mailboxNumber, const std::string& roomNumber,
                           const std::string& recipientName) {
    MDSRecipient::Init();
    activity.Set(activityCode);
    mailbox = mailboxNumber;
    room = roomNumber;
    name = recipientName;
}

FieldList MDSRecipient::Fields() { return {activity, mailbox, name, room}; }

void MDSRecipient::Init() {
    activity = ValueVar<int32_t>("activity", 0, 0, 0);
    mailbox = BaseStrVar<SafeStrModifier>("mailbox", "", SafeStrModifier());
    name = BaseStrVar<SafeStrModifier>("name", "", SafeStrModifier());
    room = BaseStrVar<SafeStrModifier>("room", "", SafeStrModifier());
}

bool MDSRecipient::SetField(const std::string& key, const std::string& text) { return Fields().SetField(key, text); }

// --- MDSActivityDB ---------------------------------------------------------------------------

MDSActivityDB::MDSActivityDB() : MongoDBBase("mdsactivity") { MDSActivityDB::Init(); }

FieldList MDSActivityDB::Fields() {
    return {accountingid, calloptions, confirm, created,  contactnumber, creator,   deliver,
            delafterpost, daysbeforecheckout,   description, expiration, filepath, language, operator_,
            recid,        text,        textvoice, type,     timestamp,     urgent};
}

void MDSActivityDB::Init() {
    accountingid = BaseStrVar<SafeStrModifier>("accountingid", "", SafeStrModifier());
    calloptions = ValueVar<int32_t>("calloptions", 0, 0, 0);
    confirm = ValueVar<bool>("confirm", false, false, false);
    contactnumber = BaseStrVar<SafeStrModifier>("contactnumber", "", SafeStrModifier());
    creator = BaseStrVar<SafeStrModifier>("creator", "", SafeStrModifier());
    created = BaseStrVar<NumberStrModifier>("created", "", NumberStrModifier());
    delafterpost = ValueVar<bool>("delafterpost", false, false, false);
    deliver = BaseStrVar<SafeStrModifier>("deliver", "", SafeStrModifier());
    description = BaseStrVar<SafeStrModifier>("description", "", SafeStrModifier());
    daysbeforecheckout = ValueVar<int32_t>("daysbeforecheckout", 0, 3, 0);
    expiration = BaseStrVar<SafeStrModifier>("expiration", "", SafeStrModifier());
    // language defaults to 101 rather than 0.
    language = ValueVar<int32_t>("language", 101, 0, 0);
    filepath = BaseStrVar<FilepathStrModifier>("filepath", "", FilepathStrModifier());
    operator_ = ValueVar<bool>("operator", false, false, false);
    recid = BaseStrVar<NumberStrModifier>("recid", "", NumberStrModifier());
    text = BaseStrVar<SafeStrModifier>("text", "", SafeStrModifier());
    textvoice = BaseStrVar<SafeStrModifier>("textvoice", "", SafeStrModifier());
    type = ValueVar<int32_t>("type", 0, 0, 0);
    timestamp = BaseStrVar<NumberStrModifier>("timestamp", "", NumberStrModifier());
    urgent = ValueVar<bool>("urgent", false, false, false);
}

bool MDSActivityDB::SetField(const std::string& key, const std::string& value) {
    if (key == "_id") return TakeId(value);
    return Fields().SetField(key, value);
}

bool MDSActivityDB::SetArray(const std::string& key, Array::Ptr array) {
    // A null array or any other key is ignored, and the result is false in every case.
    if (!array.isNull()) {
        if (key == "activity")
            ReadActivities(*array);
        else if (key == "recipients")
            ReadRecipients(*array);
    }
    return false;
}

void MDSActivityDB::ReadActivities(const Array& array) {
    for (std::size_t i = 0; i < array.size(); ++i) {
        Document::Ptr element = DocumentAt(array, i);
        if (element.isNull()) continue;
        MDSActivity entry;
        entry.LoadSubDocument(element);
        const std::string when = Poco::trim(entry.timestamp.value);
        // Entries without a timestamp are dropped, and for a repeated timestamp emplace keeps the
        // first.
        if (!when.empty()) activities.emplace(when, entry);
    }
}

void MDSActivityDB::ReadRecipients(const Array& array) {
    for (std::size_t i = 0; i < array.size(); ++i) {
        Document::Ptr element = DocumentAt(array, i);
        if (element.isNull()) continue;
        Poco::Int32 code = 0;
        std::string mailboxNumber, recipientName, roomNumber;
        // A recipient is skipped unless all four elements are present with the exact types: an
        // Int32 activity and strings for the rest.
        if (!ValueOf(*element, "activity", code) || !ValueOf(*element, "mailbox", mailboxNumber) ||
            !ValueOf(*element, "name", recipientName) || !ValueOf(*element, "room", roomNumber))
            continue;
        MDSRecipient entry(code, mailboxNumber, roomNumber, recipientName);
        // Recipients are keyed by mailbox, so the first of any duplicates is kept.
        recipients.emplace(entry.mailbox.value, entry);
    }
}

int MDSActivityDB::Insert(const std::string& mdsId) {
    // An empty id is refused before lastError is touched.
    if (mdsId.empty()) return DB_INVALID;
    lastError.clear();
    if (!Connect()) return DB_NO_CONNECTION;
    // created and timestamp receive the same time.
    const std::string now = StoredTimeNow();
    timestamp = now;
    created = now;
    idKind = 2;
    id = mdsId;
    Document document;
    document.add("_id", id);
    AppendStoredTexts(document, accountingid, calloptions, confirm, created, contactnumber, creator, deliver,
                      delafterpost, daysbeforecheckout, description, expiration, filepath, language, operator_, recid,
                      text, textvoice, type, timestamp, urgent);
    for (int attempt = 1; attempt <= kInsertAttempts; ++attempt) {
        try {
            // Writes through the connection directly rather than through SendWrite.
            const WriteResult result = connection->Insert(DatabaseName(), collection, document);
            // lastError always holds the latest attempt's text, so the result reflects the final
            // try.
            lastError = result.error;
            // Another delivery took the id a moment ago: try again after a pause.
            if (result.code != kDuplicateKey) break;
        } catch (const std::exception& e) {
            lastError = ExceptionText(e);
            LogDBError(PL_FUNC, __LINE__, PLUTIL::MaskSecrets(lastError));
            break;
        }
        // There is no pause after the last attempt: ten duplicate-key failures mean nine pauses,
        // about 1.8 seconds.
        if (attempt < kInsertAttempts) std::this_thread::sleep_for(kDuplicatePause);
    }
    // Success rests only on empty error text, so a duplicate key left on the tenth attempt gives
    // DB_WRITE_FAILED.
    return lastError.empty() ? DB_OK : DB_WRITE_FAILED;
}

}  // namespace DBACCESS
