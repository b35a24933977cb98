#include "dbaccess/mailboxlookups.h"

#include <exception>

#include <Poco/MongoDB/Document.h>

#include "foundation/helpers.h"
#include "platform/crt.h"

namespace DBACCESS {

namespace {

const char* const kId = "_id";

// The text of a field of a result, or nullptr when the result lacks it.
const std::string* FieldText(const SearchResult& result, const std::string& name) {
    auto it = result.find(name);
    return it == result.end() ? nullptr : &it->second.GetValue();
}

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
    if (outcome) *outcome = ReadOutcome::Failed;
    SearchResultList results = search.Find(kId, number, projection);
    if (outcome) *outcome = search.lastRead;
    return results;
}

int32_t TypeOf(const SearchResultList& results) {
    if (results.empty()) return -1;
    const std::string* type = FieldText(results.front(), "type");
    if (!FieldText(results.front(), kId) || !type) return -1;
    return PLATFORM::Atoi(*type);
}

std::string TenantOf(const SearchResultList& results) {
    if (results.empty()) return std::string();
    const SearchResult& r = results.front();
    const std::string* tenant = FieldText(r, "tenantid");
    if (!FieldText(r, kId) || !FieldText(r, "type") || !tenant) return std::string();
    return *tenant;
}

}  // namespace

namespace {

// What a search came to: Failed when its query was not answered, else Found when it gave what
// was asked for, Missing when not.
void Tell(ReadOutcome* outcome, const MongoDBBase& search, bool any) {
    if (!outcome) return;
    *outcome = search.ReadFailed() ? ReadOutcome::Failed : any ? ReadOutcome::Found : ReadOutcome::Missing;
}

// The outcome form of a lookup: its outcome, or Failed when the driver threw.
template <class Lookup>
ReadOutcome Guarded(Lookup lookup) {
    ReadOutcome outcome = ReadOutcome::Failed;
    try {
        lookup(&outcome);
    } catch (const std::exception&) {
        return ReadOutcome::Failed;
    }
    return outcome;
}

bool RoomIdTakenByOther(const std::string& mailboxNumber, const std::string& roomId, const std::string& collection,
                        ReadOutcome* outcome) {
    MongoDBSearch search(collection);
    bool taken = false;
    // Any holder but this mailbox counts, wherever the server lists it.
    for (const auto& result : search.Find("room.roomid", roomId, {kId})) {
        const std::string* id = FieldText(result, kId);
        if (id && *id != mailboxNumber) taken = true;
    }
    Tell(outcome, search, taken);
    return taken;
}

MailboxNumberSet MailboxesByFirstName(const std::string& firstName, const std::string& collection,
                                      ReadOutcome* outcome) {
    const std::string field = std::string("name") + "." + "lc_first";
    MongoDBSearch search(collection);
    MailboxNumberSet numbers = KeysOf(search.FindKeyed(kId, field, PLUTIL::ToLower(firstName), {kId, "type", field}));
    Tell(outcome, search, !numbers.empty());
    return numbers;
}

MailboxNumberSet MailboxesByAddress(const std::string& definition, const std::string& listKey,
                                    const std::string& collection, ReadOutcome* outcome) {
    MailboxNumberSet numbers;
    if (outcome) *outcome = ReadOutcome::Missing;
    if (!IsValidFieldName(listKey)) return numbers;
    MongoDBSearch search(collection);
    if (outcome) *outcome = ReadOutcome::Failed;
    if (!search.Connect()) return numbers;
    Poco::MongoDB::Document::Ptr match = new Poco::MongoDB::Document();
    match->add("definition", definition);
    Poco::MongoDB::Document::Ptr elemMatch = new Poco::MongoDB::Document();
    elemMatch->add("$elemMatch", match);
    Poco::MongoDB::Document filter;
    filter.add(listKey, elemMatch);
    FindOptions options;
    options.projection = new Poco::MongoDB::Document();
    options.projection->add<Poco::Int32>(kId, 1);
    options.batchSize = 15000;
    for (const auto& result : search.ReadResults(search.FindDocuments(filter, options))) {
        if (const std::string* id = FieldText(result, kId)) numbers.insert(*id);
    }
    Tell(outcome, search, !numbers.empty());
    return numbers;
}

MailboxNumberSet MailboxesWithFlag(const std::string& key, const std::string& collection, ReadOutcome* outcome) {
    MongoDBSearch search(collection);
    MailboxNumberSet numbers = KeysOf(search.FindKeyed(kId, key, int32_t(1), {kId, key}));
    Tell(outcome, search, !numbers.empty());
    return numbers;
}

MailboxNumberSet GuestMailboxes(const std::string& collection, ReadOutcome* outcome) {
    MongoDBSearch search(collection);
    MailboxNumberSet numbers = KeysOf(search.FindKeyed(kId, "type", int32_t(5), {kId, "type"}));
    Tell(outcome, search, !numbers.empty());
    return numbers;
}

}  // namespace

bool IsRoomIdTakenByOther(const std::string& mailboxNumber, const std::string& roomId,
                          const std::string& collection) {
    return RoomIdTakenByOther(mailboxNumber, roomId, collection, nullptr);
}

std::string RoomIdOfMailbox(const std::string& mailboxNumber) {
    const SearchResultList results = FindById(mailboxNumber, "mailbox", {kId, "room.roomid"});
    if (!results.empty()) {
        const std::string* roomId = FieldText(results.front(), "room.roomid");
        if (roomId && !roomId->empty()) return *roomId;
    }
    return mailboxNumber;
}

int32_t MailboxTypeOf(const std::string& mailboxNumber, const std::string& collection) {
    return TypeOf(FindById(mailboxNumber, collection, {kId, "type"}));
}

MailboxNumberSet FindMailboxesByFirstName(const std::string& firstName, const std::string& collection) {
    return MailboxesByFirstName(firstName, collection, nullptr);
}

MailboxNumberSet FindMailboxesByAddress(const std::string& definition, const std::string& listKey,
                                        const std::string& collection) {
    return MailboxesByAddress(definition, listKey, collection, nullptr);
}

MailboxNumberSet FindMailboxesWithFlag(const std::string& key, const std::string& collection) {
    return MailboxesWithFlag(key, collection, nullptr);
}

MailboxNumberSet ListGuestMailboxes(const std::string& collection) { return GuestMailboxes(collection, nullptr); }

ReadOutcome ReadIsRoomIdTakenByOther(const std::string& mailboxNumber, const std::string& roomId,
                                     const std::string& collection, bool& taken) {
    taken = false;
    const ReadOutcome outcome =
        Guarded([&](ReadOutcome* o) { taken = RoomIdTakenByOther(mailboxNumber, roomId, collection, o); });
    if (outcome == ReadOutcome::Failed) taken = false;
    return outcome;
}

ReadOutcome ReadMailboxesByFirstName(const std::string& firstName, const std::string& collection,
                                     MailboxNumberSet& numbers) {
    const ReadOutcome outcome =
        Guarded([&](ReadOutcome* o) { numbers = MailboxesByFirstName(firstName, collection, o); });
    if (outcome == ReadOutcome::Failed) numbers.clear();
    return outcome;
}

ReadOutcome ReadMailboxesByAddress(const std::string& definition, const std::string& listKey,
                                   const std::string& collection, MailboxNumberSet& numbers) {
    const ReadOutcome outcome =
        Guarded([&](ReadOutcome* o) { numbers = MailboxesByAddress(definition, listKey, collection, o); });
    if (outcome == ReadOutcome::Failed) numbers.clear();
    return outcome;
}

ReadOutcome ReadMailboxesWithFlag(const std::string& key, const std::string& collection, MailboxNumberSet& numbers) {
    const ReadOutcome outcome = Guarded([&](ReadOutcome* o) { numbers = MailboxesWithFlag(key, collection, o); });
    if (outcome == ReadOutcome::Failed) numbers.clear();
    return outcome;
}

ReadOutcome ReadGuestMailboxes(const std::string& collection, MailboxNumberSet& numbers) {
    const ReadOutcome outcome = Guarded([&](ReadOutcome* o) { numbers = GuestMailboxes(collection, o); });
    if (outcome == ReadOutcome::Failed) numbers.clear();
    return outcome;
}

std::string TenantIdOfMailbox(const std::string& mailboxNumber, const std::string& collection) {
    return TenantOf(FindById(mailboxNumber, collection, {kId, "type", "tenantid"}));
}

ReadOutcome ReadMailboxTypeOf(const std::string& mailboxNumber, const std::string& collection, int32_t& type) {
    type = -1;
    ReadOutcome outcome = ReadOutcome::Failed;
    try {
        type = TypeOf(FindById(mailboxNumber, collection, {kId, "type"}, &outcome));
    } catch (const std::exception&) {
        type = -1;
        return ReadOutcome::Failed;
    }
    if (outcome == ReadOutcome::Failed) return outcome;
    return type == -1 ? ReadOutcome::Missing : ReadOutcome::Found;
}

ReadOutcome ReadTenantIdOfMailbox(const std::string& mailboxNumber, const std::string& collection,
                                  std::string& tenantId) {
    tenantId.clear();
    ReadOutcome outcome = ReadOutcome::Failed;
    try {
        tenantId = TenantOf(FindById(mailboxNumber, collection, {kId, "type", "tenantid"}, &outcome));
    } catch (const std::exception&) {
        tenantId.clear();
        return ReadOutcome::Failed;
    }
    if (outcome == ReadOutcome::Failed) return outcome;
    return tenantId.empty() ? ReadOutcome::Missing : ReadOutcome::Found;
}

}  // namespace DBACCESS
