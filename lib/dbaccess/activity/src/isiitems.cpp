/*
 * Reads inventory items and categories by id, optionally within a tenant, and inserts posts that
 * record a counted item against a room. PostISIItem gathers the item, its category, the room and
 * the reporting user, copies trimmed values into a new ISIPost, inserts it and queues a task
 * carrying the post id for each of the five inventory servers. ListISIItems returns the id,
 * description and price of each item in a collection. The records declare their fields through
 * CFG_DECLARE tables in Init, and SetField is the per-field callback run while a document loads.
 */
#include "dbaccess/isiitems.h"

#include <exception>

#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/LocalDateTime.h>
#include <Poco/String.h>

#include "dbaccess/isipostrequest.h"
#include "dbaccess/isisettings.h"
#include "dbaccess/mongodbsearch.h"
#include "dbaccess/pluser.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"

namespace DBACCESS {

namespace {

// Inventory servers 0 to 4.
constexpr uint32_t kISIServers = 5;

// The read of an item or a category by its id, within the tenant when one is given.
template <class Record, class IdField>
int ReadInTenant(Record& record, IdField& idField, const std::string& id, const std::string& tenantId,
                 std::string& error, const char* function, int line) {
    // ReadInTenant is shared by items and categories; idField is the record's own id field, which
    // is checked after the read and locked on success.
    error.clear();
    // Resetting the fields first keeps values from an earlier read from surviving a query that
    // matches nothing.
    record.Init();
    // Any StartRead failure is reported as DB_NO_CONNECTION, whatever its own code.
    if (record.StartRead(false) != DB_OK) return DB_NO_CONNECTION;
    Poco::MongoDB::Document filter;
    filter.add("_id", id);
    // With a tenant given, a record of the same id under another tenant does not match.
    if (!tenantId.empty()) filter.add("tenantid", tenantId);
    // ReadOne declares the fields again, so "_id" is writable while the document loads.
    const int result = record.ReadOne(filter, error, function, line);
    // Any FinishRead failure, including a loaded document without an id, is reported as
    // DB_NOT_FOUND.
    if (record.FinishRead(result, !idField.value.empty()) != DB_OK) return DB_NOT_FOUND;
    // The id is locked only after a successful read.
    idField.readOnly = true;
    return DB_OK;
}

template <class IdField>
bool LoadId(IdField& idField, const std::string& text) {
    idField.Load(text);
    idField.readOnly = true;
    return false;
}

// A missing field gives an empty string, and a present one comes back trimmed.
std::string FieldText(const SearchResult& result, const std::string& name) {
    const auto found = result.find(name);
    return found == result.end() ? std::string() : Poco::trim(found->second.GetValue());
}

}  // namespace

// --- ISIItem ---------------------------------------------------------------------------------

ISIItem::ISIItem(const std::string& id, const std::string& tenantId) : MongoDBBase("isi-item") {
    // Read's status is dropped; callers test itemId for emptiness, as PostISIItem does.
    ISIItem::Init();
    std::string error;
    Read(id, tenantId, error);
}

void ISIItem::Init() { CFG_DECLARE(ISIITEM_TABLE) }

bool ISIItem::SetField(const std::string& key, const std::string& text) {
    if (key == itemId.key) return LoadId(itemId, text);
    return Fields().SetField(key, text);
}

int ISIItem::Read(const std::string& id, const std::string& tenantId, std::string& error) {
    return ReadInTenant(*this, itemId, id, tenantId, error, PL_FUNC, __LINE__);
}

// --- ISICategory -----------------------------------------------------------------------------

ISICategory::ISICategory(const std::string& id, const std::string& tenantId) : MongoDBBase("isi-category") {
    ISICategory::Init();
    std::string error;
    Read(id, tenantId, error);
}

void ISICategory::Init() { CFG_DECLARE(ISICATEGORY_TABLE) }

bool ISICategory::SetField(const std::string& key, const std::string& text) {
    if (key == categoryId.key) return LoadId(categoryId, text);
    return Fields().SetField(key, text);
}

int ISICategory::Read(const std::string& id, const std::string& tenantId, std::string& error) {
    return ReadInTenant(*this, categoryId, id, tenantId, error, PL_FUNC, __LINE__);
}

// --- ISIPost ---------------------------------------------------------------------------------

ISIPost::ISIPost() : MongoDBBase("isi-post") { ISIPost::Init(); }

void ISIPost::Init() {
    // idKind and id are reset before the fields are declared, and postid receives a fresh unique
    // id on each Init.
    idKind = 0;
    id.clear();
    CFG_DECLARE(ISIPOST_TABLE)
    postid = CreateUniqueId();
}

bool ISIPost::SetField(const std::string& key, const std::string& text) {
    // TakeId handles the stored _id instead of the field list.
    if (key == "_id") return TakeId(text);
    return Fields().SetField(key, text);
}

int ISIPost::Insert(std::string& error) {
    error.clear();
    // Room, a non-blank itemid and a non-blank postid are all required; each missing one, like a
    // failed connection, gives "No connection." and DB_NO_CONNECTION.
    if (room.value.empty() || Poco::trim(itemid.value).empty() || Poco::trim(postid.value).empty() || !Connect()) {
        error = "No connection.";
        return DB_NO_CONNECTION;
    }
    if (timestamp.value.empty())
        timestamp = Poco::DateTimeFormatter::format(Poco::LocalDateTime(), "%Y%m%d%H%M%S%i");
    Poco::MongoDB::Document fields;
    Fields().AppendTo(fields);
    Poco::MongoDB::Document document;
    for (const auto& element : Elements(fields)) {
        // String elements are trimmed before insertion, and every other element is copied
        // unchanged.
        const auto* text = dynamic_cast<const Poco::MongoDB::ConcreteElement<std::string>*>(element.get());
        if (text)
            document.add(element->name(), Poco::trim(text->value()));
        else
            document.addElement(element);
    }
    const int result = SendWrite(
        [&](MongoConnection& c) { return c.Insert(DatabaseName(), collection, document); }, error, PL_FUNC, __LINE__);
    // Every failing SendWrite status collapses to DB_WRITE_FAILED.
    return result == DB_OK ? DB_OK : DB_WRITE_FAILED;
}

// --- posting and listing ---------------------------------------------------------------------

std::string PostISIItem(const std::string& room, const std::string& itemId, int32_t count,
                        const std::string& reporter) {
    // Returns the new post id, or an empty string when the item or category is missing, the insert
    // fails or an exception is thrown.
    try {
        ISIItem item(itemId, std::string());
        if (item.itemId.value.empty()) return std::string();
        // Only a missing item or category aborts; nothing checks whether the room or user was
        // found.
        ISIRSIRoom isiRoom(room, std::string());
        PLUser user(reporter);
        // The category is read within the item's own tenant.
        ISICategory category(Poco::trim(item.categoryid.value), Poco::trim(item.tenantid.value));
        if (category.categoryId.value.empty()) return std::string();

        ISIPost post;
        post.categoryid = Poco::trim(item.categoryid.value);
        post.catdescription = Poco::trim(category.description.value);
        post.count.Set(count, true);
        post.itemdescription = Poco::trim(item.description.value);
        post.itemid = Poco::trim(item.itemId.value);
        post.price = Poco::trim(item.price.value);
        post.room = room;
        post.reporterid = reporter;
        post.first_name = Poco::trim(user.first_name.value);
        post.last_name = Poco::trim(user.last_name.value);
        post.roomdescription = Poco::trim(isiRoom.description.value);
        post.tenantid = Poco::trim(item.tenantid.value);
        post.line.Set(0, true);
        std::string error;
        if (post.Insert(error) != DB_OK) return std::string();

        const std::string postId = Poco::trim(post.postid.value);
        ISIPostRequest forward;
        // Every server from 0 to 4 gets a request and Post's status is ignored, so a disabled
        // server or a failed task write does not stop the post id from being returned.
        for (uint32_t server = 0; server < kISIServers; ++server) forward.Post(server, postId);
        return postId;
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, ExceptionText(e));
    }
    return std::string();
}

ISIItemList ListISIItems(const std::string& collection) {
    ISIItemList items;
    try {
        MongoDBSearch search(collection);
        // Keyed by _id, with the projection limiting each result to the three fields read below.
        for (const auto& entry : search.FindAllKeyed("_id", Projection{"_id", "description", "price"}))
            items.emplace(entry.first,
                          ISIItemEntry{FieldText(entry.second, "price"), FieldText(entry.second, "description"), entry.first});
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, ExceptionText(e));
        // Cleared so that an error never returns a partial list.
        items.clear();
    }
    return items;
}

}  // namespace DBACCESS
