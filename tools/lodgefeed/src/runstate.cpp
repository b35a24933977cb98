// The room list and room reads of the operations, and the state of the database and of the
// product's peers within one run.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "dbaccess/mailboxlookups.h"
#include "dbaccess/mongodbaccess.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/pltenant.h"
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

enum class Reach { Answers, Refused, TimedOut, Unresolved };

Reach Probe(const std::string& host, int port) {
    if (port < 1 || port > 65535) return Reach::Unresolved;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || list == nullptr)
        return Reach::Unresolved;
    Reach result = Reach::Refused;
    for (const addrinfo* a = list; a != nullptr && result != Reach::Answers; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int rc = connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = poll(&p, 1, kPeerConnectMs);
            if (rc == 0) {
                result = Reach::TimedOut;
                rc = -1;
            } else if (rc > 0) {
                int error = 0;
                socklen_t len = sizeof error;
                rc = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0 ? 0 : -1;
            }
        }
        if (rc == 0) result = Reach::Answers;
        close(fd);
    }
    freeaddrinfo(list);
    return result;
}

const char* ReachText(Reach r) {
    switch (r) {
        case Reach::Answers: return "answers";
        case Reach::Refused: return "is not listening";
        case Reach::TimedOut: return "gives no answer within 2 s";
        case Reach::Unresolved: return "has an address that cannot be used";
    }
    return "";
}

// "host:port" split at the last colon; false when there is no port.
bool SplitAddress(const std::string& address, std::string& host, int& port) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string digits = address.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    host = address.substr(0, colon);
    port = std::stoi(digits);
    return true;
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
    Reach reach = SplitAddress(messageServer, host, port) ? Probe(host, port) : Reach::Unresolved;
    if (reach != Reach::Answers)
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
        reach = Probe(host, port);
        if (reach != Reach::Answers)
            PrintLine("Hospitality server " + std::to_string(server) + " at " + Shown(host) + ":" +
                      std::to_string(port) + " " + ReachText(reach) + ": its notices are left out.");
    }
}

}  // namespace LODGEFEED
