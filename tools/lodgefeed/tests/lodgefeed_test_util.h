#pragma once
// What lodgefeed's program tests share: its output cut into lines, a small guest name database,
// the room template in a data folder, minibar items and event names of the message server.
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>

#include <filesystem>
#include <string>
#include <vector>

#include "libhostel/msgserver.h"
#include "testsupport/hotel_testbed.h"

namespace LODGEFEEDTEST {

// The lines of the output; "\r" starts a line too (the overwritten progress lines).
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A guest name database with a few names, as the generator reads it.
inline void WriteNameDatabase(const std::string& folder) {
    Poco::Data::SQLite::Connector::registerConnector();
    {
        Poco::Data::Session session(Poco::Data::SQLite::Connector::KEY, folder + "/guestgen.sdb");
        session << "CREATE TABLE first_names (name TEXT NOT NULL)", Poco::Data::Keywords::now;
        session << "CREATE TABLE last_names (name TEXT NOT NULL)", Poco::Data::Keywords::now;
        for (const char* name : {"Ada", "Bo", "Cleo", "Dag"})
            session << "INSERT INTO first_names (name) VALUES ('" << name << "')", Poco::Data::Keywords::now;
        for (const char* name : {"Lind", "Ek", "Moss", "Berg"})
            session << "INSERT INTO last_names (name) VALUES ('" << name << "')", Poco::Data::Keywords::now;
    }
    Poco::Data::SQLite::Connector::unregisterConnector();
}

// The room mailbox template, which -create needs, in the data folder.
inline void CopyRoomTemplate(const std::string& dataFolder) {
    std::filesystem::create_directories(dataFolder + "/TEMPLATES");
    std::filesystem::copy_file(std::string(CORVEL_SOURCE_DIR) + "/data/TEMPLATES/guest.mbx.json",
                               dataFolder + "/TEMPLATES/guest.mbx.json",
                               std::filesystem::copy_options::overwrite_existing);
}

// Two minibar items of one category, for inventory postings.
inline void StockMinibar(TESTSUPPORT::HotelTestbed& bed) {
    bed.insert("isi-category", R"({"_id": "10", "description": "Minibar", "tenantid": ""})");
    for (const char* item : {"100", "101"})
        bed.insert("isi-item", std::string(R"({"_id": ")") + item +
                                   R"(", "description": "Water", "categoryid": "10", "price": "2.50", "tenantid": ""})");
}

// A message-server reply that names an event, so a wake-up call can be set.
inline TESTSUPPORT::MsgServerReply EventNamed() {
    TESTSUPPORT::MsgServerReply named;
    named.texts = {{MSGSERVER::kText2Offset, std::string("EVT1") + '\0'}};
    return named;
}

}  // namespace LODGEFEEDTEST
