// The room list and room reads of the operations, and the state of the database and of the
// product's peers within one run.
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "dbaccess/mailboxlookups.h"
#include "dbaccess/mongodbaccess.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/pltenant.h"
#include "foundation/peerprobe.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/ipcsclient.h"
#include "platform/settings.h"
#include "runstate.h"

namespace LODGEFEED {

namespace {

// How long a peer may take to accept a connection before it counts as absent.
constexpr int kPeerConnectMs = 2000;

bool g_lost = false;

using PLUTIL::PeerReach;

const char* ReachText(PeerReach r) {
    switch (r) {
        case PeerReach::Answers: return "answers";
        case PeerReach::Refused: return "is not listening";
        case PeerReach::TimedOut: return "gives no answer within 2 s";
        case PeerReach::Unresolved: return "has an address that cannot be used";
    }
    return "";
}


}  // namespace

std::string DatabaseAddress() { return DBACCESS::MongoDBAddress(); }

bool DatabaseLost() { return g_lost; }

bool CheckDatabase() {
    if (g_lost) return false;
    std::string reason;
    try {
        DBACCESS::MongoConnection probe(DatabaseAddress());
        return true;
    } catch (const std::exception& e) {
        reason = DBACCESS::ExceptionText(e);
    }
    g_lost = true;
    TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Database %s cannot be reached: %s", PL_FUNC,
              __LINE__, DatabaseAddress().c_str(), reason.c_str());
    PrintMessage("The database at " + Shown(DatabaseAddress()) + " cannot be reached (" + Shown(reason) +
                 "). Stopped here: every room done so far is complete; run again to do the rest.");
    return false;
}

void ResetRunState() { g_lost = false; }

std::vector<std::string> ListRooms() {
    std::vector<std::string> rooms;
    try {
        const DBACCESS::MailboxNumberSet numbers = DBACCESS::ListGuestMailboxes("mailbox");
        rooms.assign(numbers.begin(), numbers.end());
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
    }
    // An empty list is also what a database that does not answer gives.
    if (rooms.empty()) CheckDatabase();
    return rooms;
}

RoomRead ReadRoom(const std::string& number, DBACCESS::PLMailbox& mailbox) {
    std::string error;
    int rc = DBACCESS::DB_NO_CONNECTION;
    try {
        rc = mailbox.Read(number, error);
    } catch (const std::exception& e) {
        error = DBACCESS::ExceptionText(e);
        LogDBError(PL_FUNC, __LINE__, error);
        mailbox.Init();
    }
    if (rc == DBACCESS::DB_OK) return RoomRead::Read;
    if (rc == DBACCESS::DB_NOT_FOUND || rc == DBACCESS::DB_NO_KEY) return RoomRead::Missing;
    CheckDatabase();
    return RoomRead::Failed;
}

bool IsRoom(const DBACCESS::PLMailbox& mailbox) { return mailbox.type.value == DBACCESS::MAILBOX_TYPE_ROOM; }

bool IsOccupied(const DBACCESS::PLMailbox& mailbox) { return mailbox.room.occupied.value; }

void ReportAbsentPeers() {
    std::string host;
    int port = 0;
    const std::string messageServer = PLATFORM::StandInSetting("MessageServer", "127.0.0.1:10020");
    PeerReach reach = PLUTIL::SplitHostPort(messageServer, host, port) ? PLUTIL::ProbePeer(host, port, kPeerConnectMs)
                                                                        : PeerReach::Unresolved;
    if (reach != PeerReach::Answers)
        PrintLine("Message server " + Shown(messageServer) + " " + ReachText(reach) +
                  ": welcome prompts, message purges and wake-up calls that need it fail.");

    std::set<int32_t> servers;
    try {
        for (const auto& tenant : DBACCESS::ListTenants("tenant")) servers.insert(DBACCESS::PmsIdOfTenant(tenant.first));
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
    }
    host = PLATFORM::StandInSetting("HostelHost", "127.0.0.1");
    for (int32_t server : servers) {
        if (server <= 0) continue;
        port = PELMORA::HostelPort(server);
        reach = PLUTIL::ProbePeer(host, port, kPeerConnectMs);
        if (reach != PeerReach::Answers)
            PrintLine("Hospitality server " + std::to_string(server) + " at " + Shown(host) + ":" +
                      std::to_string(port) + " " + ReachText(reach) + ": its notices are left out.");
    }
}

}  // namespace LODGEFEED
