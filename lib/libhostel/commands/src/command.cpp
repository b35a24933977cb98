/*
 * Shared machinery for hospitality commands: turning request tags into fields, report and event
 * records, and IPC notices to the hospitality server. It also keeps a list of the things a command
 * could not store. Database steps here are mostly tried twice, and only a second failure is logged
 * or recorded through unstored_. The list that unstored_ fills is later read by unstoredText_.
 * Group membership is checked with a separate free function.
 */
#include "libhostel/command.h"

#include "dbaccess/guestdid.h"
#include "dbaccess/plgroup.h"
#include "foundation/activity.h"
#include "foundation/msgnames.h"
#include "hostellog.h"
#include "libhostel/eventapi.h"
#include "libhostel/guestroom.h"
#include "libhostel/ipcsclient.h"

namespace PELMORA {
namespace HOSTEL {

namespace {

// Result values written into a mailbox activity report: kResultOk on success, kResultFailed
// otherwise; kResultOk is also the IPC reply code taken as success.
constexpr int32_t kResultOk = 0;
constexpr int32_t kResultFailed = 6;
constexpr char kHostelClientName[] = "libhostel";
constexpr char kGuestDidCollection[] = "guestdid";

}  // namespace

// Returns nullptr for any source not listed, which makes TagMessageToJSON leave out the "source"
// and "actor" keys.
const char* RequestSourceName(uint32_t source) {
    switch (source) {
    case SOURCE_GUEST: return "guest";
    case SOURCE_ADMIN: return "admin";
    case SOURCE_RESTAPI:
    case SOURCE_RESTAPI_USER: return "restapi";
    case SOURCE_PMS: return "pms";
    case SOURCE_SYSTEM: return "system";
    case SOURCE_PBXPHONE: return "pbxphone";
    case SOURCE_PBXCONSOLE: return "pbxconsole";
    case SOURCE_TESTAPP: return "testapp";
    case SOURCE_CALLACCT: return "callacct";
    default: return nullptr;
    }
}

// Only REST API, REST API user and test app requests carry a user name, which is then emitted as
// "actor".
bool RequestSourceHasActor(uint32_t source) {
    return source == SOURCE_RESTAPI || source == SOURCE_RESTAPI_USER || source == SOURCE_TESTAPP;
}

// Maps a request source to the report's method code; guest and PBX phone share one code, and any
// unlisted source falls to the default.
int32_t ReportMethod(int32_t source) {
    switch (source) {
    case SOURCE_GUEST:
    case SOURCE_PBXPHONE: return 11;
    case SOURCE_ADMIN: return 12;
    case SOURCE_RESTAPI: return 10;
    case SOURCE_PMS: return 9;
    case SOURCE_RESTAPI_USER: return 24;
    case SOURCE_PBXCONSOLE: return 21;
    default: return 13;
    }
}

// Chooses the reply tag from the outcome, so any outcome other than success or failure reads the
// not-found tag; returns 0 when the request lacks that tag.
int32_t ReplyType(const PLUTIL::TagMessage& request, ReplyOutcome outcome) {
    const int32_t tag = outcome == REPLY_SUCCESS   ? TAG_REPLY_SUCCESS
                        : outcome == REPLY_FAILURE ? TAG_REPLY_FAILURE
                                                   : TAG_REPLY_NOT_FOUND;
    return request.GetTag(tag).AsUInt(0);
}

// Missing string tags become empty strings; the room is read from whichever tag the caller names,
// so commands with a different room tag can share this.
void RequestFields::readRequest(const PLUTIL::TagMessage& request, int32_t module, int32_t server, int32_t roomTag) {
    moduleId = module;
    serverNumber = server;
    room = request.GetTag(roomTag).AsString(std::string());
    guestId = request.GetTag(TAG_GUEST_ID).AsString(std::string());
    source = request.GetTag(TAG_SOURCE).AsUInt(-1);
    user = request.GetTag(TAG_USER).AsString(std::string());
}

Command::~Command() = default;

// Returns false only on a database failure. Server number 0 skips the read entirely and returns
// true with hostel untouched, as does any read that fails for a reason other than
// ReadOutcome::Failed.
bool Command::readHostel_(DBACCESS::PLHostel& hostel, int32_t serverNumber, int32_t moduleId, const char* function,
                          int32_t line) {
    if (serverNumber == 0) return true;
    if (hostellog::ReadHostel(hostel, serverNumber, moduleId, function, line)) return true;
    if (hostel.lastRead != DBACCESS::ReadOutcome::Failed) return true;
    TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) The database failed the read of hospitality server %u's configuration.",
              function, line, static_cast<uint32_t>(serverNumber));
    return false;
}

// Builds a notice carrying only the type and room; callers add further tags before passing it to
// notifyHostel_.
PLUTIL::TagTextMessage Command::noticeMessage_(int32_t messageType, const std::string& room) {
    PLUTIL::TagTextMessage notice(MSG_HOSTEL_NOTICE);
    notice.SetUInt(TAG_NOTICE_TYPE, static_cast<uint32_t>(messageType));
    notice.SetString(TAG_ROOM, room);
    return notice;
}

// Opens a fresh client on the server's port for each notice; returns -1 if the connection fails,
// otherwise the request's result code, logging any code other than kResultOk.
int32_t Command::notifyHostel_(PLUTIL::TagTextMessage& notice, int32_t hostelServer, int32_t moduleId,
                               const char* function, int32_t line) {
    CHostelIPCS client(HostelPort(hostelServer));
    if (client.Open(kHostelClientName) != 0) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error notifying hospitality server: Unable to connect to server.",
                  function, line);
        return -1;
    }
    PLUTIL::TagMessage reply;
    const int32_t result = client.Request(notice, reply);
    if (result != kResultOk) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error notifying hospitality server: %s", function, line,
                  PLUTIL::ResultCodeToText(result).c_str());
    }
    return result;
}

// Builds an activity event from the module, the kind and the request's JSON text from
// EventAPI::TagMessageToJSON.
void Command::raiseEvent_(int32_t kind, const PLUTIL::TagMessage& request, int32_t moduleId) {
    PLUTIL::ActivityEvent event(moduleId, kind, EventAPI::TagMessageToJSON(kind, request));
}

// Writes at most twice, stopping at the first zero result; each failed attempt is logged, and the
// last attempt's code is returned.
int32_t Command::writeReport_(int32_t activity, const std::string& mailbox, const std::string& detail,
                              const RequestFields& fields, bool success, const char* function, int32_t line) {
    DBACCESS::ReportMailboxActivityDB report(activity, mailbox, detail);
    report.method.Set(ReportMethod(fields.source));
    report.result.Set(success ? kResultOk : kResultFailed);
    report.username = fields.user;
    int32_t rc = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string error;
        rc = report.Write(error);
        if (rc == 0) break;
        TraceLogF(fields.moduleId, PLUTIL::kTraceError, "%s(%d) Database write failure: %s", function, line,
                  hostellog::WriteError(error).c_str());
    }
    return rc;
}

// Logs the item and appends it to notStored_, which unstoredText_ later joins into one string.
void Command::unstored_(const std::string& what, const std::string& room, int32_t moduleId, const char* function,
                        int32_t line) {
    TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) %s of room [%s] not stored.", function, line, what.c_str(),
              hostellog::Printable(room).c_str());
    notStored_.push_back(what);
}

// Passes ok straight through, so a store call can be wrapped without changing its result while a
// failure is still recorded.
bool Command::stored_(bool ok, const std::string& what, const std::string& room, int32_t moduleId,
                      const char* function, int32_t line) {
    if (!ok) unstored_(what, room, moduleId, function, line);
    return ok;
}

// A second move is tried only when the first reports Failed; its DIDs are appended with a comma,
// e.g. "101" and "102" give "101,102". Only a second failure is recorded as not stored.
std::string Command::releaseGuestDids_(const std::string& room, const std::string& did, const std::string& what,
                                       int32_t moduleId, const char* function, int32_t line) {
    DBACCESS::DidRelease outcome = DBACCESS::DidRelease::Released;
    std::string released = DBACCESS::MoveGuestDIDs(room, did, kGuestDidCollection, outcome);
    if (outcome == DBACCESS::DidRelease::Failed) {
        const std::string more = DBACCESS::MoveGuestDIDs(room, did, kGuestDidCollection, outcome);
        if (!more.empty()) released += (released.empty() ? "" : ",") + more;
        if (outcome == DBACCESS::DidRelease::Failed) unstored_(what, room, moduleId, function, line);
    }
    return released;
}

// The send result and the stored-task check are independent: a request the PBX link took can still
// have tasks it failed to store, and both are reported.
bool Command::pbxHandOver_(GuestRoom& guestRoom, PLUTIL::TagMessage& request, const std::string& unable,
                           const char* function, int32_t line) {
    const bool taken = guestRoom.pbxSendRequest(request);
    if (!taken) TraceLogF(guestRoom.logId, PLUTIL::kTraceError, "%s(%d) %s", function, line, unable.c_str());
    if (guestRoom.pbxStoreFailed()) unstored_("PBX link tasks", guestRoom.room, guestRoom.logId, function, line);
    return taken;
}

// Joins the unstored items with ", "; empty when nothing failed.
std::string Command::unstoredText_() const {
    std::string text;
    for (const std::string& what : notStored_) text += (text.empty() ? "" : ", ") + what;
    return text;
}

// groupMailbox is cleared before the retry so the second groupAdd does not start from the first
// attempt's partial value.
std::string Command::joinGroup_(GuestRoom& guestRoom, const std::string& groupId, int32_t moduleId,
                                const char* function, int32_t line) {
    std::string groupMailbox;
    GroupJoin outcome = GroupJoin::DatabaseFailed;
    std::string result = guestRoom.groupAdd(groupMailbox, groupId, &outcome);
    if (outcome == GroupJoin::DatabaseFailed) {
        // Another try, once: a group that cannot be decoded is not tried again.
        groupMailbox.clear();
        result = guestRoom.groupAdd(groupMailbox, groupId, &outcome);
    }
    if (outcome == GroupJoin::DatabaseFailed || outcome == GroupJoin::Undecodable)
        unstored_("Membership of group " + hostellog::Printable(groupId), guestRoom.room, moduleId, function, line);
    return result;
}

// Reads the group at most twice, retrying only on a database failure; a group that is not found,
// or two failed reads, give false.
bool GroupListsRoom(const std::string& groupMailbox, const std::string& room) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DBACCESS::PLGroup group(groupMailbox);
        if (group.lastRead == DBACCESS::ReadOutcome::Failed) continue;
        if (group.lastRead != DBACCESS::ReadOutcome::Found) return false;
        // By the definition alone, whatever its member type, as PLMemberIndex::Add tells a member listed.
        return group.members.Find(room) != nullptr;
    }
    return false;
}

}  // namespace HOSTEL
}  // namespace PELMORA
