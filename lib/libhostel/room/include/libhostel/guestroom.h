#pragma once
// One hotel room during one hospitality operation: its room mailbox (type 5), the server that
// manages it, and one PBX link driver per PBX link profile of its tenant. Setters change the
// mailbox in memory and mark the room dirty; save writes it back.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "dbaccess/mongodbsearch.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/plprofile.h"
#include "foundation/helpers.h"
#include "foundation/tagmessage.h"
#include "libhostel/roomhelpers.h"

namespace DBACCESS {
class GuestDB;
class PLHostel;
}

namespace PELMORA {
namespace HOSTEL {

class PBXLinkBase;

// A local time value: file time and its overflow flag.
struct LocalTime {
    PLUTIL::FileTime time = 0;
    bool overflow = false;
};

// Profile id -> driver, in plain byte order of the ids.
using LinkMap = std::map<std::string, std::shared_ptr<PBXLinkBase>>;

// Keys of the room's "roominfo" and "guestinfo" fields set from PMS requests.
enum CreditField : int32_t {
    CREDIT_FIELD_KEYSTATUS = 1000,
    CREDIT_FIELD_PORTID = 1001,
    CREDIT_FIELD_TYPE = 1002,
    CREDIT_FIELD_LIMIT = 1003,
    CREDIT_FIELD_LIMIT_TIME = 1004,
    CREDIT_FIELD_VALUE = 1005,
    CREDIT_FIELD_VALUE_TIME = 1006,
    CREDIT_FIELD_DATA_A = 2000,
    CREDIT_FIELD_DATA_B = 2001,
};

class GuestRoom {
public:
    int32_t logId = 0;
    std::string room;
    LocalTime loadTime;
    int32_t serverNumber = 0;  // 0: not given (no server check)
    bool found = false;
    // The database failed while the room was loaded (its mailbox, tenant, configuration or the
    // reads that choose its drivers): found is false, and a command answers "Database error"
    // rather than "Invalid room number".
    bool loadFailed = false;
    bool autoCreate = false;
    bool dirty = false;
    bool guestPMS = false;  // the server's PMS keeps guests individually (protocol 17)
    LinkMap links;
    DBACCESS::PLMailbox mailbox;

    // Loads the room, checks the server and builds the links.
    GuestRoom(const std::string& roomNumber, int32_t moduleId, int32_t server, bool allowCreate);
    GuestRoom(const GuestRoom&) = delete;
    virtual ~GuestRoom();

    // Copies the other room (drivers shared) and reads the mailbox again.
    GuestRoom& operator=(const GuestRoom& other);

    // Reads the room mailbox; creates it when allowed and a server is given. A number longer than
    // a mailbox number is never read nor created. Sets loadFailed when the database failed.
    bool load();
    // Rebuilds the links; true when at least one exists. A tenant or profile read that the
    // database failed leaves no links, the room not found and loadFailed set.
    bool linksCreate_();
    // Writes the mailbox.
    bool save();
    // Hands the request to every driver in profile order; true when none exist, else when any
    // driver took it (false: every driver declined it).
    bool pbxSendRequest(PLUTIL::TagMessage& request);
    // Whether the last pbxSendRequest met a database failure: a driver could not store a task,
    // or could not make a read that chose what to store. Its tasks are then not all stored,
    // whatever pbxSendRequest answered.
    bool pbxStoreFailed() const { return pbxStoreFailed_; }
    // Schedules a message-waiting notification through the message server.
    bool sendMWI(bool on);
    // The mailbox's message counts: 0, or 4 when the message server did not answer with 0.
    int32_t messageCountsGet(int32_t& waiting, int32_t& urgent, int32_t& third);

    // Setters.
    void firstNameSet(const std::string& text);
    void lastNameSet(const std::string& text);
    void titleSet(const std::string& text);
    void languageSet(int32_t languageId);
    void directorySet(bool on);
    bool maidStatusSet(int32_t code);
    void textCountSet(int32_t count);
    void vipSet(bool on);
    bool passwordSet(const std::string& text);
    void dndSet(bool on);
    bool sponsorSet(const std::string& guestId);
    void roomInfoSet(const DBACCESS::SubDocument& info);
    void customInfoSet(const DBACCESS::SubDocument& info);
    void occupiedSet(bool on);
    bool arrivalSet(const std::string& date);
    bool departureSet(const std::string& date);
    bool guestCopy(const DBACCESS::GuestDB& guest);
    void roomArrayCopy(const GuestRoom& other);

    // Getters (copies).
    std::string tenantIdGet() const;
    std::string firstNameGet() const;
    std::string lastNameGet() const;
    std::string cosNameGet() const;
    std::string sponsorGet() const;
    std::string passwordGet() const;
    DBACCESS::SubDocument roomInfoGet() const;
    DBACCESS::SubDocument customInfoGet() const;
    DBACCESS::PLProfile profileGet() const;
    bool hasCustomPassword() const;

    // The key of a room or credit field code; empty for other codes.
    static std::string creditFieldName(int32_t code);

    // Groups of rooms (roomgroups.cpp). groupAdd's outcome, when given, tells a written group
    // from an id without a usable group mailbox and from a database failure.
    std::string groupAdd(std::string& groupMailbox, const std::string& groupId, GroupJoin* outcome = nullptr);
    bool groupRemove(const std::string& groupId, const std::string& listGroupId);
    // Hands an emptied pool mailbox back to the pool; emptied: this run's own write left its group
    // without members.
    bool checkIfLastMember(const std::string& groupMailbox, bool emptied = false);

private:
    bool pbxStoreFailed_ = false;
    // Stay dates: "arrivaldate" and "departuredate".
    bool stayDateSet(bool departure, const std::string& date, const char* function);
    void readHostel(DBACCESS::PLHostel& hostel, int32_t server, const char* function, int line) const;
    // Construction met a database failure: traced, and the room is not found.
    void notLoaded(const std::string& what, const std::string& error, int line);
    static void roomInfoReset(DBACCESS::SubDocument& info, bool keepPort);
};

}  // namespace HOSTEL
}  // namespace PELMORA
