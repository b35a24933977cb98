#include "dbaccess/guestdid.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

#include <Poco/MongoDB/Array.h>

#include "configlog.h"
#include "dbaccess/configsection.h"
#include "dbaccess/mongodbsearch.h"
#include "foundation/helpers.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"

namespace DBACCESS {

namespace {

std::string TextOf(const SearchResult& result, const std::string& key) {
    auto it = result.find(key);
    return it == result.end() ? std::string() : it->second.GetValue();
}

// How often a pool assignment searches the pool again after losing every candidate it saw to
// other assignments.
constexpr int kPoolRounds = 4;

// What a conditional take came to.
enum class Take { Taken, Lost, Failed };

// Gives the record to the mailbox and stamps it, in one update that holds only while the DID is
// still held by the holder it was read with (free: empty).
Take Hand(GuestDIDDB& record, const std::string& mailbox) {
    const std::string holder = record.mailbox.value;
    record.mailbox = mailbox;
    record.updated = StoredTimeNow();
    std::string error;
    const int32_t result = record.WriteIfHeldBy(holder, error);
    if (result == DB_OK) return Take::Taken;
    return result == DB_ENTRY_REFUSED ? Take::Lost : Take::Failed;
}

// The DID a stored "_id" text stands for: its digits.
std::string DigitsOf(const std::string& text) {
    NumberStrModifier digits;
    bool changed = false;
    return digits.Modify(text, std::string(), changed);
}

// The search for the DIDs a room holds: "mailbox" the room's number as text or, for a number
// that fits, as a stored number (any numeric type matches it).
Poco::MongoDB::Document HeldByFilter(const std::string& mailbox) {
    Poco::MongoDB::Document filter;
    std::size_t used = 0;
    long long number = 0;
    bool fits = false;
    try {
        number = std::stoll(mailbox, &used, 10);
        fits = used == mailbox.size() && std::to_string(number) == mailbox;
    } catch (const std::exception&) {
        fits = false;
    }
    if (!fits) {
        filter.add("mailbox", mailbox);
        return filter;
    }
    Poco::MongoDB::Array::Ptr forms = new Poco::MongoDB::Array();
    forms->add("0", mailbox);
    forms->add("1", static_cast<Poco::Int64>(number));
    Poco::MongoDB::Document::Ptr in = new Poco::MongoDB::Document();
    in->add("$in", forms);
    filter.add("mailbox", in);
    return filter;
}

// The key and holder of the DIDs the room holds (at most limit of them, 0: all), as stored.
SearchResultList HeldBy(MongoDBSearch& search, const std::string& mailbox, int32_t limit = 0) {
    FindOptions options;
    options.projection = new Poco::MongoDB::Document();
    options.projection->add<Poco::Int32>("_id", 1);
    options.projection->add<Poco::Int32>("mailbox", 1);
    options.limit = limit;
    return search.ReadResults(search.FindDocuments(HeldByFilter(mailbox), options));
}

// The DID a stored "_id" names, by its type as stored: the digits of a text, the number of an
// integer (a double only when it holds a whole number a DID can be); nothing for any other type
// (an ObjectId, a date, a fraction), whose text is no DID.
std::string ListedDid(const DocumentField& id) {
    switch (id.bsonType) {
    case BSON_STRING:
    case BSON_INT32:
    case BSON_INT64: return DigitsOf(id.GetValue());
    case BSON_DOUBLE: break;
    default: return std::string();
    }
    const Poco::MongoDB::Element::Ptr element = id.ToElement("_id");
    const auto* number = dynamic_cast<const Poco::MongoDB::ConcreteElement<double>*>(element.get());
    if (number == nullptr) return std::string();
    const double value = std::fabs(number->value());
    // Up to 2^53 every whole number is exact.
    if (!(value < 9007199254740992.0) || value != std::floor(value)) return std::string();
    return DigitsOf(std::to_string(static_cast<long long>(value)));
}

// A record found for a room whose "_id" and "mailbox" are the record's own form: a digit text
// and a text. Any other is read and written only by its key and holder as stored.
bool InRecordForm(const DocumentField& id, const DocumentField& holder) {
    return id.bsonType == BSON_STRING && !id.GetValue().empty() && DigitsOf(id.GetValue()) == id.GetValue() &&
           holder.bsonType == BSON_STRING;
}

// Action 2: the requested DID when it exists and is free.
std::string AssignRequested(const std::string& mailbox, const std::string& requestedDid, bool& failed) {
    if (requestedDid.empty()) return std::string();
    GuestDIDDB record(requestedDid);
    if (record.ReadFailed()) failed = true;
    if (record.did.value.empty() || !record.mailbox.value.empty()) return std::string();
    switch (Hand(record, mailbox)) {
    case Take::Taken: return requestedDid;
    case Take::Failed: failed = true; break;
    case Take::Lost: break;
    }
    return std::string();
}

// Action 3: the DID the room already holds, renewed; the first found that is still the room's.
// One stored outside the record form (a number for its key or holder, other characters in
// its key) is renewed by its key and holder as stored and answered by its digits; one that
// names no DID is passed over. failed: whether it holds one could not be told, or its renewal
// was not written.
std::string AssignHeld(const std::string& mailbox, const std::string& collection, bool& failed) {
    MongoDBSearch search(collection);
    const SearchResultList found = HeldBy(search, mailbox);
    if (search.ReadFailed()) {
        failed = true;
        return std::string();
    }
    for (const SearchResult& doc : found) {
        const auto idField = doc.find("_id");
        const auto holderField = doc.find("mailbox");
        if (idField == doc.end() || holderField == doc.end()) continue;
        if (InRecordForm(idField->second, holderField->second)) {
            GuestDIDDB record(idField->second.GetValue());
            if (record.ReadFailed()) {
                failed = true;
                return std::string();
            }
            if (record.did.value.empty() || record.mailbox.value != mailbox) continue;
            switch (Hand(record, mailbox)) {
            case Take::Taken: return record.did.value;
            case Take::Failed: failed = true; return std::string();
            case Take::Lost: continue;
            }
            continue;
        }
        const std::string did = ListedDid(idField->second);
        const auto storedId = idField->second.ToElement("_id");
        const auto storedHolder = holderField->second.ToElement("mailbox");
        if (did.empty() || storedId.isNull() || storedHolder.isNull()) continue;
        GuestDIDDB record{std::string()};
        record.updated = StoredTimeNow();
        std::string error;
        const int32_t result = record.RenewStored(storedId, storedHolder, error);
        if (result == DB_ENTRY_REFUSED) continue;  // no longer the room's
        if (result != DB_OK) {
            failed = true;
            return std::string();
        }
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceInfo,
                  "%s(%d) DID record [%s] of room [%s] renewed by its stored key.", PL_FUNC, __LINE__,
                  PLUTIL::EscapeControls(idField->second.GetValue()).c_str(),
                  PLUTIL::EscapeControls(mailbox).c_str());
        return did;
    }
    return std::string();
}

// The pool, least recently changed first: free DIDs first, then held ones, but a held DID only
// when no DID was free. A candidate whose read or write fails gives way to the next; one that
// another assignment took first, too, and when every free one seen was lost that way the pool is
// searched again (kPoolRounds at most). roomHoldsNone: the room is to get a DID only while it
// holds none (mode 3), checked again right before each take; the DID it holds by then is the
// answer, and a check that fails takes nothing. failed: a search, read or write failed.
std::string AssignFromPool(const std::string& mailbox, const std::string& collection, bool roomHoldsNone,
                           bool& failed) {
    for (int round = 0; round < kPoolRounds; ++round) {
        MongoDBSearch search(collection);
        search.AddSortField("updated");
        const SearchResultList pool = search.FindAll({"_id", "updated", "mailbox"});
        if (search.ReadFailed()) {
            failed = true;
            break;
        }
        std::vector<const SearchResult*> free, held;
        for (const auto& doc : pool) {
            if (doc.find("_id") == doc.end() || doc.find("mailbox") == doc.end()) continue;
            (TextOf(doc, "mailbox").empty() ? free : held).push_back(&doc);
        }
        bool sawFree = false;  // a free DID whose read or write failed (not one lost to another room)
        bool lostFree = false;
        for (const auto* list : {&free, &held}) {
            // Free DIDs whose writes failed, or that other rooms took first, do not hand an
            // occupied room's DID to this one.
            if (list == &held && (sawFree || lostFree)) break;
            for (const SearchResult* doc : *list) {
                GuestDIDDB record(TextOf(*doc, "_id"));
                if (record.ReadFailed()) {
                    failed = true;
                    if (list == &free) sawFree = true;
                    continue;
                }
                if (record.did.value.empty()) continue;
                if (list == &free) {
                    // Taken by another room since the search: no longer free.
                    if (!record.mailbox.value.empty()) {
                        lostFree = true;
                        continue;
                    }
                }
                if (roomHoldsNone) {
                    bool checkFailed = false;
                    const std::string own = AssignHeld(mailbox, collection, checkFailed);
                    if (!own.empty()) return own;
                    if (checkFailed) {
                        failed = true;
                        return std::string();
                    }
                }
                switch (Hand(record, mailbox)) {
                case Take::Taken: return record.did.value;
                case Take::Lost:
                    if (list == &free) lostFree = true;
                    break;
                case Take::Failed:
                    failed = true;
                    if (list == &free) sawFree = true;
                    break;
                }
            }
        }
        // Search again only when every free DID seen went to other rooms.
        if (sawFree || !lostFree) break;
    }
    return std::string();
}

}  // namespace

// --- GuestDIDDB ----------------------------------------------------------------------------

GuestDIDDB::GuestDIDDB(const std::string& didText) : MongoDBBase("guestdid") {
    GuestDIDDB::Init();
    std::string error;
    Read(didText, error);
}

void GuestDIDDB::Init() { CFG_DECLARE(GUESTDIDDB_TABLE) }

bool GuestDIDDB::SetField(const std::string& key, const std::string& text) {
    if (key == "_id") {
        did = text;
        did.readOnly = true;
        return false;
    }
    return Fields().SetField(key, text);
}

int32_t GuestDIDDB::Read(const std::string& didText, std::string& error) {
    error.clear();
    if (StartRead(didText.empty()) != DB_OK) return DB_NO_CONNECTION;
    Poco::MongoDB::Document filter;
    filter.add("_id", didText);
    // Runs Init (the DID writable again) and the query; a driver exception is logged.
    const int32_t result = ReadOne(filter, error, "DBACCESS::GuestDIDDB::Read", __LINE__);
    return FinishRead(result, !did.value.empty()) == DB_OK ? DB_OK : DB_NOT_FOUND;
}

int32_t GuestDIDDB::SetWhere(const Poco::MongoDB::Document& selector, const Poco::MongoDB::Document::Ptr& set,
                             std::string& error, const char* function, int line) {
    int64_t matched = 0;
    const int32_t result = SendWrite(
        [&](MongoConnection& c) {
            Poco::MongoDB::Document update;
            update.add("$set", set);
            WriteResult written = c.Update(DatabaseName(), collection, selector, update, false);
            matched = written.n;
            return written;
        },
        error, function, line);
    if (result != DB_OK) return result;
    return matched > 0 ? DB_OK : DB_ENTRY_REFUSED;
}

int32_t GuestDIDDB::WriteIfHeldBy(const std::string& holder, std::string& error) {
    error.clear();
    if (did.value.empty() || !Connect()) return DB_NO_CONNECTION;
    Poco::MongoDB::Document::Ptr set = new Poco::MongoDB::Document();
    set->add("action", static_cast<Poco::Int32>(action.value));
    set->add("active", active.value);
    set->add("updated", updated.value);
    set->add("mailbox", mailbox.value);
    Poco::MongoDB::Document selector;
    selector.add("_id", did.value);
    if (holder.empty()) {
        // Free: an empty holder, or none stored at all (read as empty).
        Poco::MongoDB::Array::Ptr freeForms = new Poco::MongoDB::Array();
        freeForms->add("0", std::string());
        freeForms->add("1", Poco::MongoDB::NullValue());
        Poco::MongoDB::Document::Ptr in = new Poco::MongoDB::Document();
        in->add("$in", freeForms);
        selector.add("mailbox", in);
    } else {
        selector.add("mailbox", holder);
    }
    return SetWhere(selector, set, error, "DBACCESS::GuestDIDDB::WriteIfHeldBy", __LINE__);
}

int32_t GuestDIDDB::ReleaseStored(const Poco::MongoDB::Element::Ptr& storedId,
                                  const Poco::MongoDB::Element::Ptr& storedHolder, std::string& error) {
    error.clear();
    if (storedId.isNull() || storedHolder.isNull() || !Connect()) return DB_NO_CONNECTION;
    Poco::MongoDB::Document::Ptr set = new Poco::MongoDB::Document();
    set->add("updated", updated.value);
    set->add("mailbox", std::string());
    Poco::MongoDB::Document selector;
    selector.addElement(storedId);
    selector.addElement(storedHolder);
    return SetWhere(selector, set, error, "DBACCESS::GuestDIDDB::ReleaseStored", __LINE__);
}

int32_t GuestDIDDB::RenewStored(const Poco::MongoDB::Element::Ptr& storedId,
                                const Poco::MongoDB::Element::Ptr& storedHolder, std::string& error) {
    error.clear();
    if (storedId.isNull() || storedHolder.isNull() || !Connect()) return DB_NO_CONNECTION;
    Poco::MongoDB::Document::Ptr set = new Poco::MongoDB::Document();
    set->add("updated", updated.value);
    Poco::MongoDB::Document selector;
    selector.addElement(storedId);
    selector.addElement(storedHolder);
    return SetWhere(selector, set, error, "DBACCESS::GuestDIDDB::RenewStored", __LINE__);
}

int32_t GuestDIDDB::Write(std::string& error) {
    error.clear();
    if (did.value.empty() || !Connect()) return DB_NO_CONNECTION;
    Poco::MongoDB::Document set;
    set.add("action", static_cast<Poco::Int32>(action.value));
    set.add("active", active.value);
    set.add("updated", updated.value);
    set.add("mailbox", mailbox.value);
    // Kept fields are never modified here, so only these four keys are sent.
    return WriteSet(did.value, set, error, "DBACCESS::GuestDIDDB::Write", __LINE__);
}

// --- operations ----------------------------------------------------------------------------

std::string AssignGuestDID(const std::string& mailbox, const std::string& requestedDid,
                           const std::string& collection) {
    DidTake outcome = DidTake::NoneFree;
    return AssignGuestDID(mailbox, requestedDid, collection, outcome);
}

std::string AssignGuestDID(const std::string& mailbox, const std::string& requestedDid,
                           const std::string& collection, DidTake& outcome) {
    outcome = DidTake::NoneFree;
    GuestDIDConfig config;
    if (mailbox.empty()) return std::string();
    // Without the section the mode is not known: nothing is taken.
    if (config.ReadFailed()) {
        outcome = DidTake::Failed;
        return std::string();
    }
    const int32_t action = config.GetAction();
    bool failed = false;
    std::string did;
    try {
        if (action == 2) {
            did = AssignRequested(mailbox, requestedDid, failed);
        } else {
            // In mode 3 a room whose DIDs could not be looked at gets none from the pool.
            if (action == 3) did = AssignHeld(mailbox, collection, failed);
            if (did.empty() && !failed) did = AssignFromPool(mailbox, collection, action == 3, failed);
        }
    } catch (const std::exception& e) {
        configlog::Failure(PL_FUNC, __LINE__, e);
        failed = true;
    }
    if (!did.empty())
        outcome = DidTake::Taken;
    else if (failed)
        outcome = DidTake::Failed;
    return did;
}

std::string FreeGuestDID(const std::string& mailbox, const std::string& collection, DidTake& outcome) {
    outcome = DidTake::NoneFree;
    if (mailbox.empty()) return std::string();
    bool failed = false;
    try {
        GuestDIDConfig config;
        if (config.ReadFailed()) {
            outcome = DidTake::Failed;
            return std::string();
        }
        // Only a requested DID: none is requested here.
        if (config.GetAction() == 2) return std::string();
        // A holder stored as a number holds one too.
        MongoDBSearch held(collection);
        const bool holds = !HeldBy(held, mailbox, 1).empty();
        if (held.ReadFailed()) {
            outcome = DidTake::Failed;
            return std::string();
        }
        if (holds) return std::string();
        MongoDBSearch pool(collection);
        pool.AddSortField("updated");
        const SearchResultList candidates = pool.Find("mailbox", "", {"_id", "mailbox"});
        if (pool.ReadFailed()) failed = true;
        for (const auto& doc : candidates) {
            const std::string id = TextOf(doc, "_id");
            if (id.empty()) continue;
            GuestDIDDB record(id);
            if (record.ReadFailed()) {
                failed = true;
                continue;
            }
            // Gone, or taken by another room since the search.
            if (record.did.value.empty() || !record.mailbox.value.empty()) continue;
            switch (Hand(record, mailbox)) {
            case Take::Taken: outcome = DidTake::Taken; return record.did.value;
            case Take::Failed: failed = true; break;
            case Take::Lost: break;  // another room came first: the next one
            }
        }
    } catch (const std::exception& e) {
        configlog::Failure(PL_FUNC, __LINE__, e);
        failed = true;
    }
    if (failed) outcome = DidTake::Failed;
    return std::string();
}

int32_t SetGuestDID(const std::string& mailbox, const std::string& didText) {
    if (mailbox.empty() || didText.empty()) return DB_NO_KEY;
    GuestDIDDB record(didText);
    if (record.did.value.empty()) {
        record.did.readOnly = false;
        record.active.Set(true);
        record.active.modified = true;
        record.did = didText;
    }
    if (!record.did.value.empty()) {
        record.mailbox = mailbox;
        record.updated = StoredTimeNow();
    }
    std::string error;
    return record.Write(error);
}

std::string MoveGuestDIDs(const std::string& mailbox, const std::string& didText, const std::string& collection) {
    DidRelease outcome = DidRelease::Released;
    return MoveGuestDIDs(mailbox, didText, collection, outcome);
}

std::string MoveGuestDIDs(const std::string& mailbox, const std::string& didText, const std::string& collection,
                          DidRelease& outcome) {
    outcome = DidRelease::Released;
    std::string released;
    // An empty mailbox would match every free DID.
    if (mailbox.empty()) return released;
    auto list = [&](const std::string& did) {
        if (!released.empty()) released += ",";
        released += did;
    };
    bool failed = false;
    try {
        MongoDBSearch search(collection);
        const SearchResultList found = HeldBy(search, mailbox);
        if (search.ReadFailed()) failed = true;
        for (const SearchResult& doc : found) {
            const auto idField = doc.find("_id");
            const auto holderField = doc.find("mailbox");
            if (idField == doc.end() || holderField == doc.end()) {
                TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
                          "%s(%d) A DID record of room [%s] whose key or holder is not one value was passed over.",
                          PL_FUNC, __LINE__, PLUTIL::EscapeControls(mailbox).c_str());
                continue;
            }
            const std::string stored = idField->second.GetValue();
            const std::string did = ListedDid(idField->second);
            if (!didText.empty() && did != didText && stored != didText) continue;
            const bool inForm = InRecordForm(idField->second, holderField->second);
            std::string error;
            if (inForm) {
                GuestDIDDB record(stored);
                if (record.ReadFailed()) {
                    failed = true;
                    continue;
                }
                if (record.did.value.empty() || record.mailbox.value != mailbox) continue;
                record.mailbox = std::string();
                record.updated = StoredTimeNow();
                // Released only while the room still holds it.
                const int32_t result = record.WriteIfHeldBy(mailbox, error);
                if (result == DB_OK)
                    list(record.did.value);
                else if (result != DB_ENTRY_REFUSED)
                    failed = true;
                continue;
            }
            // A record outside the model (its "_id" not a digit text, or a holder stored as a
            // number): released by its key and holder exactly as stored.
            GuestDIDDB record{std::string()};
            record.updated = StoredTimeNow();
            const auto storedId = idField->second.ToElement("_id");
            const auto storedHolder = holderField->second.ToElement("mailbox");
            if (storedId.isNull() || storedHolder.isNull()) {
                TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
                          "%s(%d) DID record [%s] of room [%s] cannot be released; passed over.", PL_FUNC, __LINE__,
                          PLUTIL::EscapeControls(stored).c_str(), PLUTIL::EscapeControls(mailbox).c_str());
                continue;
            }
            const int32_t result = record.ReleaseStored(storedId, storedHolder, error);
            if (result == DB_ENTRY_REFUSED) continue;  // changed meanwhile: no longer the room's
            if (result != DB_OK) {
                failed = true;
                continue;
            }
            TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceInfo,
                      "%s(%d) DID record [%s] of room [%s] released by its stored key.", PL_FUNC, __LINE__,
                      PLUTIL::EscapeControls(stored).c_str(), PLUTIL::EscapeControls(mailbox).c_str());
            // A key without a digit names no DID to report.
            if (!did.empty()) list(did);
        }
    } catch (const std::exception& e) {
        configlog::Failure(PL_FUNC, __LINE__, e);
        failed = true;
    }
    if (failed) outcome = DidRelease::Failed;
    return released;
}

}  // namespace DBACCESS
