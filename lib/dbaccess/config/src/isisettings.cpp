/*
 * Reads two configuration records by key when they are constructed: a room from "isi-room" by its
 * id, narrowed to a tenant when one is given, and a server from "config" under "isi" followed by
 * its number. In both classes SetField takes "_id" into the object's own key member instead of the
 * field table, and every other key goes to that table.
 */
#include "dbaccess/isisettings.h"

namespace DBACCESS {

// --- ISIRSIRoom ------------------------------------------------------------------------------

ISIRSIRoom::ISIRSIRoom(const std::string& roomId, const std::string& tenantId) : MongoDBBase("isi-room") {
    std::string error;
    // The read's result and error text are not kept, so the object is left as the read left it.
    Read(roomId, tenantId, error);
}

void ISIRSIRoom::Init() { CFG_DECLARE(ISIRSIROOM_TABLE) }

bool ISIRSIRoom::SetField(const std::string& key, const std::string& text) {
    if (key == "_id") {
        roomId.Load(text);
        roomId.readOnly = true;
        return false;
    }
    return Fields().SetField(key, text);
}

int32_t ISIRSIRoom::Read(const std::string& room, const std::string& tenantId, std::string& error) {
    error.clear();
    Init();
    if (StartRead(false) != DB_OK) return DB_NO_CONNECTION;
    Poco::MongoDB::Document filter;
    filter.add("_id", room);
    // An empty tenant id adds no condition, so the room matches under any tenant.
    if (!tenantId.empty()) filter.add("tenantid", tenantId);
    // Runs Init again (so "_id" is writable) and the query; a driver exception is logged and
    // reads as not found.
    std::string readError;
    const int32_t result = ReadOne(filter, readError, "DBACCESS::ISIRSIRoom::Read", __LINE__);
    if (FinishRead(result, !roomId.value.empty()) != DB_OK) return DB_NOT_FOUND;
    // Set again because the Init run by the query leaves the key writable.
    roomId.readOnly = true;
    return DB_OK;
}

// --- ISIConfigServer -------------------------------------------------------------------------

ISIConfigServer::ISIConfigServer(uint32_t serverNumber) : MongoDBBase("config") {
    idText = "isi" + std::to_string(serverNumber);
    ISIConfigServer::Init();
    std::string error;
    Read(error);
}

void ISIConfigServer::Init() { CFG_DECLARE(ISICONFIGSERVER_TABLE) }

bool ISIConfigServer::SetField(const std::string& key, const std::string& text) {
    if (key == "_id") {
        idText = text;
        return false;
    }
    return Fields().SetField(key, text);
}

int32_t ISIConfigServer::Read(std::string& error) {
    error.clear();
    if (StartRead(idText.empty()) != DB_OK) return DB_NO_CONNECTION;
    Poco::MongoDB::Document filter;
    filter.add("_id", idText);
    std::string readError;
    return ReadOne(filter, readError, "DBACCESS::ISIConfigServer::Read", __LINE__) == DB_OK ? DB_OK : DB_NOT_FOUND;
}

}  // namespace DBACCESS
