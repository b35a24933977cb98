#pragma once
// The inventory (ISI) feature: items ("isi-item") with their categories ("isi-category"), and
// postings ("isi-post") of a count of one item to a room. Each posting is forwarded to every
// enabled inventory server by an "isi-task" task. Items and categories are only read here.
#include <cstdint>
#include <map>
#include <string>

#include "dbaccess/configfields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

#define ISIITEM_TABLE(S, I, B)                                    \
    S(description, "description", PrintableStrModifier, "", 0, 0) \
    S(categoryid, "categoryid", NumberStrModifier, "", 0, 0)      \
    S(itemId, "_id", NumberStrModifier, "", 0, 0)                 \
    S(price, "price", PriceStrModifier, "", 0, 0)                 \
    S(tenantid, "tenantid", SafeStrModifier, "", 0, 0)            \
    I(maximumitems, "maximumitems", 0, 0, 0)

class ISIItem : public MongoDBBase {
public:
    CFG_MEMBERS(ISIITEM_TABLE)
    CFG_FIELDS_METHOD(ISIITEM_TABLE)

    // Reads the item (of that tenant when the tenant id is not empty); "_id" empty: not found.
    ISIItem(const std::string& id, const std::string& tenantId);
    ~ISIItem() override = default;

    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    // 0 found; -47 not found or the driver failed (logged); -50 no connection.
    int Read(const std::string& id, const std::string& tenantId, std::string& error);
};

#define ISICATEGORY_TABLE(S, I, B)                                \
    S(description, "description", PrintableStrModifier, "", 0, 0) \
    S(categoryId, "_id", NumberStrModifier, "", 0, 0)             \
    S(tenantid, "tenantid", SafeStrModifier, "", 0, 0)            \
    S(color, "color", SafeStrModifier, "#d2d2d2", 0, 0)

class ISICategory : public MongoDBBase {
public:
    CFG_MEMBERS(ISICATEGORY_TABLE)
    CFG_FIELDS_METHOD(ISICATEGORY_TABLE)

    ISICategory(const std::string& id, const std::string& tenantId);
    ~ISICategory() override = default;

    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    int Read(const std::string& id, const std::string& tenantId, std::string& error);
};

#define ISIPOST_TABLE(S, I, B)                                          \
    S(categoryid, "categoryid", NumberStrModifier, "", 0, 0)            \
    S(catdescription, "catdescription", PrintableStrModifier, "", 0, 0) \
    I(count, "count", 0, 0, 0)                                          \
    S(itemdescription, "itemdescription", PrintableStrModifier, "", 0, 0) \
    S(itemid, "itemid", NumberStrModifier, "", 0, 0)                    \
    S(price, "price", PriceStrModifier, "", 0, 0)                       \
    S(room, "room", NumberStrModifier, "", 0, 0)                        \
    S(reporterid, "reporterid", SafeStrModifier, "", 0, 0)              \
    S(first_name, "first_name", PrintableStrModifier, "", 0, 0)         \
    S(last_name, "last_name", PrintableStrModifier, "", 0, 0)           \
    S(roomdescription, "roomdescription", PrintableStrModifier, "", 0, 0) \
    S(tenantid, "tenantid", SafeStrModifier, "", 0, 0)                  \
    S(timestamp, "timestamp", NumberStrModifier, "", 0, 0)              \
    S(postid, "postid", SafeStrModifier, "", 0, 0)                      \
    I(line, "line", 0, 0, 0)                                            \
    S(internalonly, "internalonly", SafeStrModifier, "", 0, 0)          \
    I(sequenceid, "sequenceid", 0, 0, 0)                                \
    I(checknumber, "checknumber", 0, 0, 0)                              \
    S(checktime, "checktime", NumberStrModifier, "", 0, 0)

// One posting. Its database "_id" (given by the server) is the base's id and never written.
class ISIPost : public MongoDBBase {
public:
    CFG_MEMBERS(ISIPOST_TABLE)
    CFG_FIELDS_METHOD(ISIPOST_TABLE)

    // Declares the fields and draws a new "postid" (pauses 100 ms).
    ISIPost();
    ~ISIPost() override = default;

    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    // Inserts the posting: the 19 fields in order, texts trimmed, "timestamp" the local time
    // ("%Y%m%d%H%M%S" and milliseconds) unless set. 0; -46 with the server's or the driver's
    // text (logged); -50 "No connection." without a room, an item id, a post id or a connection.
    int Insert(std::string& error);
};

// One listed item: price, description and id as texts.
struct ISIItemEntry {
    std::string price;
    std::string description;
    std::string id;
};
using ISIItemList = std::map<std::string, ISIItemEntry>;

// Posts count of the item to the room for the reporter (a user name) and forwards it to every
// enabled inventory server (0 to 4). The postid; empty when the item or its category is missing
// or the posting could not be written (then nothing is queued).
std::string PostISIItem(const std::string& room, const std::string& itemId, int32_t count,
                        const std::string& reporter);
// Every item of the collection ("isi-item") by id; empty without a connection or when the
// driver fails (logged).
ISIItemList ListISIItems(const std::string& collection);

}  // namespace DBACCESS
