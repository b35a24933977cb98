#pragma once
// Settings of the inventory (ISI) interface: a room as the interface knows it ("isi-room") and
// the settings of ISI server n ("config", "_id" "isi" + n). Read only; the server's "password"
// is a secret, never logged or shown.
#include <cstdint>
#include <string>

#include "dbaccess/configfields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

#define ISIRSIROOM_TABLE(S, I, B)                                    \
    S(description, "description", PrintableStrModifier, "", 0, 0)   \
    S(roomId, "_id", NumberStrModifier, "", 0, 0)                    \
    S(tenantid, "tenantid", SafeStrModifier, "", 0, 0)

class ISIRSIRoom : public MongoDBBase {
public:
    CFG_MEMBERS(ISIRSIROOM_TABLE)
    CFG_FIELDS_METHOD(ISIRSIROOM_TABLE)

    // Reads the room (of that tenant when the tenant id is not empty).
    ISIRSIRoom(const std::string& roomId, const std::string& tenantId);
    ~ISIRSIRoom() override = default;

    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    // 0 read; -47 not found or failed; -50 no connection.
    int32_t Read(const std::string& room, const std::string& tenantId, std::string& error);
};

#define ISICONFIGSERVER_TABLE(S, I, B)                          \
    B(enabled, "enabled", false)                                \
    S(servername, "servername", SafeStrModifier, "", 128, 0)    \
    I(portnumber, "portnumber", 80, 65535, 0)                   \
    I(delay, "delay", 60, 300, 0)                               \
    I(interval, "interval", 60, 300, 30)                        \
    I(maxattempts, "maxattempts", 30, 100, 1)                   \
    I(roomsperpacket, "roomsperpacket", 100, 300, 1)            \
    B(roomstatus, "roomstatus", false)                          \
    B(excludecustom, "excludecustom", false)                    \
    I(protocol, "protocol", 0, 100, 0)                          \
    S(username, "username", SafeStrModifier, "", 64, 0)         \
    S(password, "password", SafeStrModifier, "", 64, 0)         \
    I(sequenceid, "sequenceid", 0, 0, 0)

class ISIConfigServer : public MongoDBBase {
public:
    CFG_MEMBERS(ISICONFIGSERVER_TABLE)
    CFG_FIELDS_METHOD(ISICONFIGSERVER_TABLE)
    std::string idText;  // "isi" + the server number

    // Reads the settings of that server.
    explicit ISIConfigServer(uint32_t serverNumber);
    ~ISIConfigServer() override = default;

    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    // 0 read; -47 no document or failed (the fields keep their defaults); -50 no connection.
    int32_t Read(std::string& error);
};

}  // namespace DBACCESS
