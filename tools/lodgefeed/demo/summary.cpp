// The demo job's closing summary: what the database holds after the run (room mailboxes,
// occupied rooms, wake-up calls, inventory postings). Exit code 1 when the database cannot be read.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include <Poco/MongoDB/Document.h>

#include "dbaccess/mongodbaccess.h"
#include "dbaccess/mongodbbase.h"

namespace {

// Counts the documents of the collection that match the filter by letting Find call back once per
// match. The projection asks for nothing but _id, so each match carries only its id.
int64_t Count(DBACCESS::MongoConnection& db, const std::string& collection, const Poco::MongoDB::Document& filter) {
    DBACCESS::FindOptions options;
    options.projection = new Poco::MongoDB::Document;
    options.projection->add("_id", 1);
    int64_t n = 0;
    db.Find(DBACCESS::DatabaseName(), collection, filter, options, [&](const Poco::MongoDB::Document::Ptr&) { ++n; });
    return n;
}

}  // namespace

int main() {
    // The address is read before the try so that the error message can name it as well.
    const std::string address = DBACCESS::MongoDBAddress();
    try {
        DBACCESS::MongoConnection db(address);
        Poco::MongoDB::Document rooms;
        // Rooms are counted as mailbox documents whose type is 5.
        rooms.add("type", 5);
        Poco::MongoDB::Document occupied;
        // "room.occupied" is a dotted path into an embedded document, so only type-5 mailboxes
        // with that flag set to true are counted.
        occupied.add("type", 5).add("room.occupied", true);
        // An empty filter matches every document of the collection.
        const Poco::MongoDB::Document all;
        std::printf("Database %s holds:\n", address.c_str());
        std::printf("  rooms               %lld\n", static_cast<long long>(Count(db, "mailbox", rooms)));
        std::printf("  occupied            %lld\n", static_cast<long long>(Count(db, "mailbox", occupied)));
        std::printf("  wake-up calls       %lld\n", static_cast<long long>(Count(db, "wakeupcall", all)));
        std::printf("  inventory postings  %lld\n", static_cast<long long>(Count(db, "isi-post", all)));
        std::printf("  emergency alerts    %lld\n", static_cast<long long>(Count(db, "reporteas", all)));
    } catch (const std::exception& e) {
        std::printf("The database at %s cannot be read: %s\n", address.c_str(), DBACCESS::ExceptionText(e).c_str());
        return 1;
    }
    return 0;
}
