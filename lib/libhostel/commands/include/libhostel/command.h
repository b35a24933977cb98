#pragma once
// Hospitality commands: the shape every kind shares (run once on a request, answer with a
// response), the request vocabulary, and the steps of a run that every kind takes around its
// own work (hospitality configuration, notice to the room's hospitality server, activity
// event, mailbox activity report).
#include <cstdint>
#include <string>
#include <vector>

#include "dbaccess/plhostel.h"
#include "dbaccess/reportmbactivity.h"
#include "foundation/tagmessage.h"
#include "foundation/tagtextmessage.h"
#include "foundation/tracelog.h"
#include "libhostel/commandresponse.h"
#include "libhostel/eventapi.h"
#include "libhostel/pbxlinkbase.h"

namespace PELMORA {
namespace HOSTEL {

class GuestRoom;

// Request tags beside the ones the drivers read (HostelTag).
enum CommandTag : int32_t {
    TAG_NOTICE_TYPE = 4001,       // message type being reported to a hospitality server
    TAG_USER = 4002,              // who made the request
    TAG_ARCHIVE = 4003,           // check-out: archive the new messages
    TAG_ARRIVAL = 4004,           // YYYYMMDD
    TAG_COUNT = 4005,
    TAG_DATE = 4014,
    TAG_DEPARTURE = 4016,         // YYYYMMDD
    TAG_RESULT = 4024,            // result code of a reply
    TAG_FIRST_NAME = 4027,
    TAG_REPLY_ROOM = 4028,        // room, in wake-up replies
    TAG_GROUP = 4029,
    TAG_ID = 4032,
    TAG_LAST_NAME = 4041,
    TAG_PASSCODE = 4060,          // a secret: never traced, dumped or sent as an event
    TAG_LINE = 4063,
    TAG_STATE_CODE = 4065,
    TAG_REPLY_NOT_FOUND = 4074,   // reply type when the room is not found
    TAG_REPLY_FAILURE = 4075,     // reply type when the request failed
    TAG_REPLY_SUCCESS = 4076,     // reply type when the request succeeded
    TAG_REFERENCE = 4078,
    TAG_SHARE = 4079,
    TAG_STATUS_TEXT = 4083,
    TAG_SYNC = 4085,
    TAG_TIME = 4089,
    TAG_TITLE = 4091,
    TAG_UNKNOWN_ROOM = 4102,
    TAG_DID_LIST_2 = 4111,
    TAG_DID_LIST_3 = 4113,
    TAG_HOSTEL_SERVER = 4186,     // hospitality server of the room, added by a successful run
};

enum CommandMessageType : int32_t {
    MSG_HOSTEL_NOTICE = 2901,
};

// Who originated a request (tag 4081).
enum RequestSource : int32_t {
    SOURCE_GUEST = 0,
    SOURCE_ADMIN = 1,
    SOURCE_RESTAPI = 4,
    SOURCE_PMS = 5,
    SOURCE_SYSTEM = 6,
    SOURCE_RESTAPI_USER = 7,
    SOURCE_PBXPHONE = 8,
    SOURCE_PBXCONSOLE = 9,
    SOURCE_TESTAPP = 10,
    SOURCE_CALLACCT = 11,
};

// The event name of a source; null for 2, 3 and values from 12.
const char* RequestSourceName(uint32_t source);
// True for the sources whose events carry the user (4, 7, 10).
bool RequestSourceHasActor(uint32_t source);
// The "method" of a mailbox activity report for a source.
int32_t ReportMethod(int32_t source);

enum ReplyOutcome { REPLY_SUCCESS, REPLY_FAILURE, REPLY_NOT_FOUND };
// The reply message type the requester chose for the outcome (tags 4076, 4075, 4074); 0 when
// the request names none.
int32_t ReplyType(const PLUTIL::TagMessage& request, ReplyOutcome outcome);

// The request fields of a run, as check-in, check-out and update declare them.
struct RequestFields {
    int32_t moduleId = PLUTIL::kDefaultModule;
    int32_t serverNumber = 0;
    std::string room;
    std::string guestId;
    int32_t source = SOURCE_SYSTEM;
    std::string user;

    // Stores the arguments and reads room (from roomTag), guest id, source (-1 when absent) and user.
    void readRequest(const PLUTIL::TagMessage& request, int32_t module, int32_t server, int32_t roomTag = TAG_ROOM);
};

class Command {
public:
    Command() = default;
    virtual ~Command();
    // Runs the request once. A successful run may add tag 4186 to the request.
    virtual CommandResponse run(PLUTIL::TagMessage& request, int32_t moduleId, int32_t serverNumber) = 0;

protected:
    // Reads the configuration of a hospitality server (not for 0). A configuration that is missing
    // or cannot be decoded leaves the defaults and a trace line says so; false only when the
    // database failed the read, which the caller answers as a database error (never defaults).
    [[nodiscard]] static bool readHostel_(DBACCESS::PLHostel& hostel, int32_t serverNumber, int32_t moduleId,
                                          const char* function, int32_t line);
    // The notice of a change: type 2901, 4001 = what happened, 4046 = the room.
    static PLUTIL::TagTextMessage noticeMessage_(int32_t messageType, const std::string& room);
    // Sends the notice to hospitality server hostelServer and reads its one reply line; a
    // failure is only traced. Returns the server's result (6 without an answer, -1 when it
    // could not be reached).
    static int32_t notifyHostel_(PLUTIL::TagTextMessage& notice, int32_t hostelServer, int32_t moduleId,
                                 const char* function, int32_t line);
    // Posts the request's JSON event of the kind under the module id.
    static void raiseEvent_(int32_t kind, const PLUTIL::TagMessage& request, int32_t moduleId);
    // Writes a mailbox activity report (method from the source, result 0 or 6, username the
    // user); a failed write is traced and tried once more. 0 when stored.
    static int32_t writeReport_(int32_t activity, const std::string& mailbox, const std::string& detail,
                                const RequestFields& fields, bool success, const char* function, int32_t line);

    // What this run could not store for its room: a run that names anything here answers
    // failure. unstored_ traces "<what> of room [<room>] not stored" and notes it; stored_ does
    // that when ok is false and returns ok.
    void unstored_(const std::string& what, const std::string& room, int32_t moduleId, const char* function,
                   int32_t line);
    bool stored_(bool ok, const std::string& what, const std::string& room, int32_t moduleId, const char* function,
                 int32_t line);
    bool allStored_() const { return notStored_.empty(); }
    // Releases the room's DIDs (the named one, or all for the empty text); when the database
    // failed, what the room still holds is released once more, and a second failure is noted as
    // not stored under what. The DIDs released, joined by ",".
    std::string releaseGuestDids_(const std::string& room, const std::string& did, const std::string& what,
                                  int32_t moduleId, const char* function, int32_t line);
    // Hands the request to the room's drivers (GuestRoom::pbxSendRequest). When no driver takes
    // it, "<function>(<line>) <unable>" is traced and the run goes on; tasks the database failed
    // to store are noted as not stored. pbxSendRequest's answer.
    bool pbxHandOver_(GuestRoom& guestRoom, PLUTIL::TagMessage& request, const std::string& unable,
                      const char* function, int32_t line);
    // Adds the room to the group (GuestRoom::groupAdd), once more when the database failed the
    // first try; a second failure is noted as not stored. An id that names no usable group stays
    // logged only. The group mailbox, as groupAdd gives it.
    std::string joinGroup_(GuestRoom& guestRoom, const std::string& groupId, int32_t moduleId, const char* function,
                           int32_t line);
    // The names noted by unstored_, joined by ", ".
    std::string unstoredText_() const;

    std::vector<std::string> notStored_;
};

// True when the group mailbox's stored group lists the room under any member type (a failed
// read is tried once more).
bool GroupListsRoom(const std::string& groupMailbox, const std::string& room);

}  // namespace HOSTEL
}  // namespace PELMORA
