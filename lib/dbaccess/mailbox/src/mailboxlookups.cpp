/*
 * Looks up mailbox records by id, first name, address, flag, type and tenant, each through a
 * short-lived MongoDBSearch on the given collection. Small anonymous helpers run one query and
 * reduce it to a number set, a type or a tenant id. The plain functions call these helpers
 * directly, while each Read twin wraps the same helper in GuardedRead and returns a ReadOutcome,
 * emptying its output when that outcome is Failed. Id lookups look only at the first result
 * returned.
 */
#include "dbaccess/mailboxlookups.h"

#include <Poco/MongoDB/Document.h>

#include "dbaccess/plmailbox.h"
#include "foundation/helpers.h"
#include "platform/crt.h"

namespace DBACCESS {

namespace {

const char* const kId = "_id";

// The text of a field of a result, or nullptr when the result lacks it.
const std::string* FieldText(const SearchResult& result, const std::string& name) {
    auto it = result.find(name);
    // The pointer aims into the result's own storage, so it stays valid only while that result
    // lives.
    return it == result.end() ? nullptr : &it->second.GetValue();
}

// Numbers are inserted into the set, so a number listed twice by the server appears once.
MailboxNumberSet KeysOf(const KeyedResults& results) {
    MailboxNumberSet numbers;
    for (const auto& r : results) numbers.insert(r.first);
    return numbers;
}

// The first document whose "_id" is the number, with the projected fields; outcome, when given,
// is what the query came to (exceptions pass).
SearchResultList FindById(const std::string& number, const std::string& collection, const Projection& projection,
                          ReadOutcome* outcome = nullptr) {
    MongoDBSearch search(collection);
    SearchResultList results = search.Find(kId, number, projection);
    // Copied before the search goes out of scope, since lastRead lives on the search object.
    if (outcome) *outcome = search.lastRead;
    return results;
}

// Type 5 is the guest-room mailbox type; only _id and type are fetched.
MailboxNumberSet GuestMailboxes(MongoDBSearch& search) {
    return KeysOf(search.FindKeyed(kId, "type", int32_t(5), {kId, "type"}));
}

// Only the first result counts, and it must carry _id, type and tenantid; otherwise the tenant is
// empty, which the Read twin reports as Missing.
std::string TenantOf(const SearchResultList& results) {
    if (results.empty()) return std::string();
    const SearchResult& r = results.front();
    const std::string* tenant = FieldText(r, "tenantid");
    if (!FieldText(r, kId) || !FieldText(r, "type") || !tenant) return std::string();
    return *tenant;
}

// The type of the first result; -1 when none or it lacks "_id" or "type".
int32_t TypeOf(const SearchResultList& results) {
    if (results.empty()) return -1;
    const std::string* type = FieldText(results.front(), "type");
    if (!FieldText(results.front(), kId) || !type) return -1;
    return PLATFORM::Atoi(*type);
}

const char* const kFirstNameField = "name.lc_first";

// The name is lower-cased to match the stored lower-case copy, so "Anna" and "anna" find the same
// mailboxes.
MailboxNumberSet ByFirstName(MongoDBSearch& search, const std::string& firstName) {
    return KeysOf(search.FindKeyed(kId, kFirstNameField, PLUTIL::ToLower(firstName), {kId, "type", kFirstNameField}));
}

// Matches only documents whose key holds the number 1, fetching just _id and that key.
MailboxNumberSet WithFlag(MongoDBSearch& search, const std::string& key) {
    return KeysOf(search.FindKeyed(kId, key, int32_t(1), {kId, key}));
}

// A search through GuardedRead: the numbers are empty unless it was answered.
template <class Search>
ReadOutcome GuardedSearch(const std::string& collection, MailboxNumberSet& numbers, std::string* error,
                          Search find) {
    // Cleared first so an exception inside the search leaves nothing from the caller's earlier
    // set. It is cleared again after Failed, because a search that answered Failed may already
    // have filled the set.
    numbers.clear();
    const ReadOutcome outcome = GuardedRead(
        [&] {
            MongoDBSearch search(collection);
            numbers = find(search);
            return search.lastRead;
        },
        error);
    if (outcome == ReadOutcome::Failed) numbers.clear();
    return outcome;
}

}  // namespace

// Unguarded, unlike the Read functions; a result without _id is ignored, and this mailbox holding
// the id counts as not taken.
bool IsRoomIdTakenByOther(const std::string& mailboxNumber, const std::string& roomId,
                          const std::string& collection) {
    MongoDBSearch search(collection);
    // Any holder but this mailbox counts, wherever the server lists it.
    for (const auto& result : search.Find("room.roomid", roomId, {kId})) {
        const std::string* id = FieldText(result, kId);
        if (id && *id != mailboxNumber) return true;
    }
    return false;
}

std::string RoomIdOfMailbox(const std::string& mailboxNumber) {
    const SearchResultList results = FindById(mailboxNumber, "mailbox", {kId, "room.roomid"});
    if (!results.empty()) {
        const std::string* roomId = FieldText(results.front(), "room.roomid");
        if (roomId && !roomId->empty()) return *roomId;
    }
    // No record, no room id or an empty one: the mailbox number stands for the room, as WriteWhere
    // stores it when the room id is empty.
    return mailboxNumber;
}

// -1 both for no record and for a first document lacking _id or type; a failed query is not told
// apart here.
int32_t MailboxTypeOf(const std::string& mailboxNumber, const std::string& collection) {
    return TypeOf(FindById(mailboxNumber, collection, {kId, "type"}));
}

ReadOutcome ReadMailboxTypeOf(const std::string& mailboxNumber, const std::string& collection, int32_t& type) {
    type = -1;
    const ReadOutcome outcome = GuardedRead([&] {
        ReadOutcome query = ReadOutcome::Failed;
        type = TypeOf(FindById(mailboxNumber, collection, {kId, "type"}, &query));
        return query;
    });
    // Anything but Found leaves -1. A Found query whose document lacks a type becomes Missing,
    // e.g. {_id: "200"} alone gives -1 and so Missing.
    if (outcome != ReadOutcome::Found) type = -1;
    if (outcome != ReadOutcome::Found) return outcome;
    return type == -1 ? ReadOutcome::Missing : ReadOutcome::Found;
}

// The same search as ReadMailboxesByFirstName, without GuardedRead or an outcome.
MailboxNumberSet FindMailboxesByFirstName(const std::string& firstName, const std::string& collection) {
    MongoDBSearch search(collection);
    return ByFirstName(search, firstName);
}

MailboxNumberSet FindMailboxesByAddress(const std::string& definition, const std::string& listKey,
                                        const std::string& collection) {
    MailboxNumberSet numbers;
    // The caller's key becomes a field name in the filter, so it is checked first. An invalid key
    // or no connection gives an empty set, which looks the same as no match.
    if (!IsValidFieldName(listKey)) return numbers;
    MongoDBSearch search(collection);
    if (!search.Connect()) return numbers;
    // Builds {listKey: {$elemMatch: {definition: definition}}}: mailboxes where any element of
    // that list has exactly this definition.
    Poco::MongoDB::Document::Ptr match = new Poco::MongoDB::Document();
    match->add("definition", definition);
    Poco::MongoDB::Document::Ptr elemMatch = new Poco::MongoDB::Document();
    elemMatch->add("$elemMatch", match);
    Poco::MongoDB::Document filter;
    filter.add(listKey, elemMatch);
    FindOptions options;
    options.projection = new Poco::MongoDB::Document();
    options.projection->add<Poco::Int32>(kId, 1);
    // Only _id is projected, and up to 15000 documents are asked for per batch.
    options.batchSize = 15000;
    for (const auto& result : search.ReadResults(search.FindDocuments(filter, options))) {
        if (const std::string* id = FieldText(result, kId)) numbers.insert(*id);
    }
    return numbers;
}

MailboxNumberSet FindMailboxesWithFlag(const std::string& key, const std::string& collection) {
    MongoDBSearch search(collection);
    return WithFlag(search, key);
}

ReadOutcome ReadMailboxesByFirstName(const std::string& firstName, const std::string& collection,
                                     MailboxNumberSet& numbers, std::string* error) {
    return GuardedSearch(collection, numbers, error,
                         [&](MongoDBSearch& search) { return ByFirstName(search, firstName); });
}

ReadOutcome ReadMailboxDocumentsByFirstName(const std::string& firstName, const std::string& collection,
                                            DocumentsById& found,
                                            std::string* error) {
    found.clear();
    const ReadOutcome outcome = GuardedRead(
        [&] {
            MongoDBSearch search(collection);
            // Whole documents keyed by _id rather than numbers alone; the name is lower-cased as
            // in ByFirstName.
            found = search.FindWholeById(kFirstNameField, PLUTIL::ToLower(firstName));
            return search.lastRead;
        },
        error);
    if (outcome == ReadOutcome::Failed) found.clear();
    return outcome;
}

ReadOutcome ReadMailboxesWithFlag(const std::string& key, const std::string& collection, MailboxNumberSet& numbers,
                                  std::string* error) {
    return GuardedSearch(collection, numbers, error, [&](MongoDBSearch& search) { return WithFlag(search, key); });
}

ReadOutcome ReadPoolMailboxesOf(const std::string& tenantId, const std::string& collection,
                                MailboxNumberSet& numbers, std::string* error) {
    // Pool members are mailboxes with assign_how 1; the tenant is compared here, not in the query.
    return GuardedSearch(collection, numbers, error, [&](MongoDBSearch& search) {
        MailboxNumberSet pool;
        for (const auto& found : search.FindKeyed(kId, "assign_how", int32_t(1), {kId, "assign_how", "tenantid"})) {
            // The tenant as the mailbox record's field reads it, which is what the pool's users
            // compare (a field alone: a whole record for each would cost the lease's holder).
            BaseStrVar<SafeStrModifier> read(TenantIdFieldName(), "", SafeStrModifier());
            const std::string* tenant = FieldText(found.second, TenantIdFieldName());
            if (tenant) read.Load(*tenant);
            // Compared after the field's own filtering. A record without tenantid keeps the empty
            // default, so an empty tenantId matches such records.
            if (read.value == tenantId) pool.insert(found.first);
        }
        // A search that answered but kept no member of this tenant is reported as Missing, like an
        // empty result.
        if (search.lastRead == ReadOutcome::Found && pool.empty()) search.lastRead = ReadOutcome::Missing;
        return pool;
    });
}

MailboxNumberSet ListGuestMailboxes(const std::string& collection) {
    MongoDBSearch search(collection);
    return GuestMailboxes(search);
}

ReadOutcome ReadGuestMailboxes(const std::string& collection, MailboxNumberSet& numbers, std::string* error) {
    // GuestMailboxes already takes a MongoDBSearch and returns the set, so it is passed as it
    // stands.
    return GuardedSearch(collection, numbers, error, GuestMailboxes);
}

std::string TenantIdOfMailbox(const std::string& mailboxNumber, const std::string& collection) {
    return TenantOf(FindById(mailboxNumber, collection, {kId, "type", "tenantid"}));
}

ReadOutcome ReadTenantIdOfMailbox(const std::string& mailboxNumber, const std::string& collection,
                                  std::string& tenantId) {
    tenantId.clear();
    const ReadOutcome outcome = GuardedRead([&] {
        ReadOutcome query = ReadOutcome::Failed;
        tenantId = TenantOf(FindById(mailboxNumber, collection, {kId, "type", "tenantid"}, &query));
        return query;
    });
    // Failed clears the id. A Found read with an empty tenant (first document lacking _id, type or
    // tenantid) becomes Missing.
    if (outcome == ReadOutcome::Failed) tenantId.clear();
    if (outcome != ReadOutcome::Found) return outcome;
    return tenantId.empty() ? ReadOutcome::Missing : ReadOutcome::Found;
}

}  // namespace DBACCESS
