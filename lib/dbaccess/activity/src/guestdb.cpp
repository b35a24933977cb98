/*
 * Maps a guest record in the "guest" collection onto typed fields and reads, writes, checks in and
 * deletes it, and lists the guests of a mailbox. Init declares the fields. Read sends a filtered
 * id to ReadOne, whose loader calls back SetField for each scalar and SetDocument for the embedded
 * "name" document. Write flattens the fields into one document and sends it as a set keyed by the
 * id, with the name subdocument placed right after the group element. ReadGuestIds searches by
 * mailbox, ReadGuests reads each id it finds, and both reduce their results to Found, Missing or
 * Failed.
 */
#include "dbaccess/guestdb.h"

#include <exception>

#include <Poco/Exception.h>

#include "foundation/helpers.h"
#include "foundation/mask.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"

namespace DBACCESS {

namespace {

// Builds a string field under the given key with an empty default and the digit filter; the id,
// the times and the mailbox all share this setup.
BaseStrVar<NumberStrModifier> NumberText(const char* key) {
    return BaseStrVar<NumberStrModifier>(key, "", NumberStrModifier());
}

}  // namespace

// The qualified call runs GuestDB's own Init, never an override.
GuestDB::GuestDB() : MongoDBBase("guest") { GuestDB::Init(); }

// Read's status and error text are dropped; callers learn the outcome from ReadFailed or an empty
// guestid, as ReadGuests does.
GuestDB::GuestDB(const std::string& id) : GuestDB() {
    std::string error;
    Read(id, error);
}

void GuestDB::Init() {
    guestid = NumberText("_id");
    checkedin = NumberText("checkedin");
    checkedout = NumberText("checkedout");
    created = NumberText("created");
    group = BaseStrVar<SafeStrModifier>("group", "", SafeStrModifier());
    language = ValueVar<int32_t>("language", 0, 0, 0);
    mailbox = NumberText("mailbox");
    updated = NumberText("updated");
    arrivaldate = NumberText("arrivaldate");
    departuredate = NumberText("departuredate");
    vip = ValueVar<bool>("vip", false, false);
    // name is the embedded subdocument and is reset through its own Init.
    name.Init();
}

// Only the "name" subdocument is taken: any other key yields true, while "name" yields false once
// it is loaded.
bool GuestDB::SetDocument(const std::string& key, Poco::MongoDB::Document::Ptr document) {
    if (key != "name") return true;
    name.LoadSubDocument(document);
    return false;
}

bool GuestDB::SetField(const std::string& key, const std::string& text) {
    // The id bypasses Fields() and is flagged readOnly after loading; every other key goes to the
    // field list.
    if (key == "_id") {
        guestid.Load(text);
        guestid.readOnly = true;
        return false;
    }
    return Fields().SetField(key, text);
}

int GuestDB::Read(const std::string& id, std::string& error) {
    error.clear();
    // Stored ids went through the digit filter; the query does too, or an id with other
    // characters would never be found again.
    BaseStrVar<NumberStrModifier> key = NumberText("_id");
    key = id;
    // An empty id, or one with no digits at all, is never queried and gets StartRead(true)'s
    // status; "12-34" would be queried as "1234".
    if (key.value.empty()) return StartRead(true);
    Poco::MongoDB::Document filter;
    filter.add("_id", key.value);
    // ReadOne connects first (-50 leaves the record as it was), then runs Init.
    const int result = ReadOne(filter, error, PL_FUNC, __LINE__);
    // A stored guest that cannot be decoded is not missing here: taken for a new guest, it would
    // be written over unread.
    if (undecodable) lastRead = ReadOutcome::Failed;
    // FinishRead is told whether an id was loaded, so a query that matched nothing counts as not
    // found.
    return FinishRead(result, !guestid.value.empty());
}

int GuestDB::Write(std::string& error) {
    error.clear();
    // A guest without an id has no key to write under and gets the same status as a failed
    // connection.
    if (guestid.value.empty() || !Connect()) return DB_NO_CONNECTION;
    // updated is stamped only when empty, so a time that is already set is kept.
    if (updated.value.empty()) updated = StoredTimeNow();

    Poco::MongoDB::Document fields;
    Fields().AppendTo(fields);
    Poco::MongoDB::Document set;
    for (const auto& element : Elements(fields)) {
        set.addElement(element);
        // name is written only where the group element appears among the appended fields, directly
        // after it.
        if (element->name() == group.key) set.add("name", name.ToDocument());
    }
    return WriteSet(guestid.value, set, error, PL_FUNC, __LINE__);
}

int GuestDB::SetCheckedIn() {
    // A second check-in is refused while checkedin holds a time; checking in also clears
    // checkedout.
    if (!checkedin.value.empty()) return DB_ENTRY_REFUSED;
    checkedin = StoredTimeNow();
    checkedout = "";
    return DB_OK;
}

int GuestDB::Delete(std::string& error) {
    // A missing id and a failed connection both give DB_NO_KEY with the same error text.
    if (guestid.value.empty() || !Connect()) {
        error = "Invalid type";
        return DB_NO_KEY;
    }
    return DeleteById(guestid.value, error);
}

// Collects the non-empty _id values of records whose mailbox matches; a throwing search or a
// Failed lastRead gives Failed, and otherwise an empty set gives Missing.
ReadOutcome ReadGuestIds(const std::string& mailbox, const std::string& collection, GuestIdSet& ids) {
    ids.clear();
    ReadOutcome outcome = ReadOutcome::Failed;
    try {
        MongoDBSearch search(collection);
        for (const auto& result : search.Find("mailbox", mailbox, Projection{"_id"})) {
            auto it = result.find("_id");
            if (it != result.end() && !it->second.GetValue().empty()) ids.insert(it->second.GetValue());
        }
        // Skipped when Find throws, so outcome stays Failed.
        outcome = search.lastRead;
    } catch (const std::exception& e) {
        // Logged under the name callers know the list by.
        LogDBError("DBACCESS::ListGuestIds", __LINE__, PLUTIL::MaskSecrets(ExceptionText(e)));
        // Cleared so that a failure never hands back a partial set.
        ids.clear();
    }
    if (outcome == ReadOutcome::Failed) return outcome;
    return ids.empty() ? ReadOutcome::Missing : ReadOutcome::Found;
}

// The outcome is dropped, so an empty set can mean either no guests or a failed read.
GuestIdSet ListGuestIds(const std::string& mailbox, const std::string& collection) {
    GuestIdSet ids;
    ReadGuestIds(mailbox, collection, ids);
    return ids;
}

ReadOutcome ReadGuests(const std::string& mailbox, const std::string& collection, GuestMap& guests) {
    guests.clear();
    GuestIdSet ids;
    ReadOutcome outcome = ReadGuestIds(mailbox, collection, ids);
    // Each id is read on its own; one failed read marks the whole outcome Failed, but the
    // remaining guests are still collected.
    for (const auto& id : ids) {
        GuestDB guest(id);
        if (guest.ReadFailed()) outcome = ReadOutcome::Failed;
        // Only the guest stored under exactly that id (the read filters the id to its digits).
        if (!guest.guestid.value.empty() && guest.guestid.value == id) guests.emplace(id, guest);
    }
    if (outcome == ReadOutcome::Failed) return outcome;
    return guests.empty() ? ReadOutcome::Missing : ReadOutcome::Found;
}

// As with ListGuestIds, an empty map can also mean a failure.
GuestMap ListGuests(const std::string& mailbox, const std::string& collection) {
    GuestMap guests;
    ReadGuests(mailbox, collection, guests);
    return guests;
}

}  // namespace DBACCESS
