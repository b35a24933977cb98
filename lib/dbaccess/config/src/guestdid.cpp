#include "dbaccess/guestdid.h"

#include <exception>
#include <vector>

#include <Poco/MongoDB/Array.h>

#include "configlog.h"
#include "dbaccess/configsection.h"
#include "dbaccess/mongodbsearch.h"
#include "foundation/plfunc.h"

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

// Action 2: the requested DID when it exists and is free.
std::string AssignRequested(const std::string& mailbox, const std::string& requestedDid) {
    if (requestedDid.empty()) return std::string();
    GuestDIDDB record(requestedDid);
    if (record.did.value.empty() || !record.mailbox.value.empty()) return std::string();
    return Hand(record, mailbox) == Take::Taken ? requestedDid : std::string();
}

// Action 3: the DID the room already holds.
std::string AssignHeld(const std::string& mailbox, const std::string& collection) {
    MongoDBSearch search(collection);
    ValueList found = search.FindValues("mailbox", mailbox, {"_id", "mailbox"});
    auto first = found.lower_bound("_id");  // the first one found
    if (first == found.end() || first->first != "_id") return std::string();
    GuestDIDDB record(first->second);
    if (record.did.value.empty() || record.mailbox.value != mailbox) return std::string();
    return Hand(record, mailbox) == Take::Taken ? record.did.value : std::string();
}

// The pool, least recently changed first: free DIDs first, then held ones, but a held DID only
// when no DID was free. A candidate whose write fails gives way to the next; one that another
// assignment took first, too, and when every free one seen was lost that way the pool is
// searched again (kPoolRounds at most). roomHoldsNone: the room is to get a DID only while it
// holds none (mode 3), checked again right before each take; the DID it holds by then is the
// answer.
std::string AssignFromPool(const std::string& mailbox, const std::string& collection, bool roomHoldsNone) {
    for (int round = 0; round < kPoolRounds; ++round) {
        MongoDBSearch search(collection);
        search.AddSortField("updated");
        const SearchResultList pool = search.FindAll({"_id", "updated", "mailbox"});
        std::vector<const SearchResult*> free, held;
        for (const auto& doc : pool) {
            if (doc.find("_id") == doc.end() || doc.find("mailbox") == doc.end()) continue;
            (TextOf(doc, "mailbox").empty() ? free : held).push_back(&doc);
        }
        bool sawFree = false;  // a free DID whose write failed (not one lost to another room)
        bool lostFree = false;
        for (const auto* list : {&free, &held}) {
            // Free DIDs whose writes failed, or that other rooms took first, do not hand an
            // occupied room's DID to this one.
            if (list == &held && (sawFree || lostFree)) break;
            for (const SearchResult* doc : *list) {
                GuestDIDDB record(TextOf(*doc, "_id"));
                if (record.did.value.empty()) continue;
                if (list == &free) {
                    // Taken by another room since the search: no longer free.
                    if (!record.mailbox.value.empty()) {
                        lostFree = true;
                        continue;
                    }
                }
                if (roomHoldsNone) {
                    const std::string own = AssignHeld(mailbox, collection);
                    if (!own.empty()) return own;
                }
                switch (Hand(record, mailbox)) {
                case Take::Taken: return record.did.value;
                case Take::Lost:
                    if (list == &free) lostFree = true;
                    break;
                case Take::Failed:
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

int32_t GuestDIDDB::WriteIfHeldBy(const std::string& holder, std::string& error) {
    error.clear();
    if (did.value.empty() || !Connect()) return DB_NO_CONNECTION;
    Poco::MongoDB::Document::Ptr set = new Poco::MongoDB::Document();
    set->add("action", static_cast<Poco::Int32>(action.value));
    set->add("active", active.value);
    set->add("updated", updated.value);
    set->add("mailbox", mailbox.value);
    int64_t matched = 0;
    const int32_t result = SendWrite(
        [&](MongoConnection& c) {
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
            Poco::MongoDB::Document update;
            update.add("$set", set);
            WriteResult written = c.Update(DatabaseName(), collection, selector, update, false);
            matched = written.n;
            return written;
        },
        error, "DBACCESS::GuestDIDDB::WriteIfHeldBy", __LINE__);
    if (result != DB_OK) return result;
    return matched > 0 ? DB_OK : DB_ENTRY_REFUSED;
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
    GuestDIDConfig config;
    if (mailbox.empty()) return std::string();
    const int32_t action = config.GetAction();
    try {
        if (action == 2) return AssignRequested(mailbox, requestedDid);
        if (action == 3) {
            std::string held = AssignHeld(mailbox, collection);
            if (!held.empty()) return held;
        }
        return AssignFromPool(mailbox, collection, action == 3);
    } catch (const std::exception& e) {
        configlog::Failure(PL_FUNC, __LINE__, e);
    }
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
    std::string released;
    // An empty mailbox would match every free DID.
    if (mailbox.empty()) return released;
    try {
        MongoDBSearch search(collection);
        for (const SearchResult& doc : search.Find("mailbox", mailbox, {"_id", "mailbox"})) {
            const std::string id = TextOf(doc, "_id");
            if (id.empty()) continue;
            GuestDIDDB record(id);
            if (record.did.value.empty() || record.mailbox.value != mailbox) continue;
            if (!didText.empty() && record.did.value != didText) continue;
            record.mailbox = std::string();
            record.updated = StoredTimeNow();
            std::string error;
            // Released only while the room still holds it.
            if (record.WriteIfHeldBy(mailbox, error) != DB_OK) continue;
            if (!released.empty()) released += ",";
            released += record.did.value;
        }
    } catch (const std::exception& e) {
        configlog::Failure(PL_FUNC, __LINE__, e);
    }
    return released;
}

}  // namespace DBACCESS
