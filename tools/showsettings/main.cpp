// Prints the settings the programs resolve (registry file, data folder, peers), whether each
// peer answers on its TCP port, and what the database holds, read through the record layer.
// Exit code 1 when a setting is invalid or the database answers but cannot be read.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dbaccess/mongodbbase.h"
#include "dbaccess/pltenant.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace {

const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\corvel";
// Each connection attempt, as the record layer's connect time-out.
constexpr int kConnectTimeoutMs = 2000;

enum class Reach { Answers, Refused, TimedOut, Unresolved };

// Connects as the database driver does: to every address the name resolves to, in turn, each
// attempt for at most the connect time-out.
Reach Probe(const std::string& host, uint16_t port) {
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
            rc = poll(&p, 1, kConnectTimeoutMs);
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
        case Reach::Refused: return "not listening";
        case Reach::TimedOut: return "no answer within 2 s";
        case Reach::Unresolved: return "host name not found";
    }
    return "";
}

// "host:port" with a port from 1 to 65535.
bool SplitHostPort(const std::string& address, std::string& host, uint16_t& port) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string digits = address.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long p = std::stol(digits);
    if (p < 1 || p > 65535) return false;
    host = address.substr(0, colon);
    port = static_cast<uint16_t>(p);
    return true;
}

std::string Folder(const char* value, const char* fallback) {
    std::string v;
    if (!PLATFORM::RegReadString("HKEY_LOCAL_MACHINE", kUninstallKey, value, v) || v.empty()) v = fallback;
    return v;
}

void PeerLine(const char* what, const std::string& address, const char* state) {
    std::printf("  %-26s %-22s %s\n", what, address.c_str(), state);
}

// One peer; false when its setting is invalid.
bool Peer(const char* what, const std::string& address) {
    std::string host;
    uint16_t port = 0;
    if (!SplitHostPort(address, host, port)) {
        PeerLine(what, address, "invalid setting: host:port with a port from 1 to 65535 expected");
        return false;
    }
    PeerLine(what, address, ReachText(Probe(host, port)));
    return true;
}

// The database counts; false when a count or the list failed (the record's error text is shown).
bool ShowDatabase() {
    int64_t rooms = 0;
    {
        DBACCESS::MongoDBBase mailboxes("mailbox");
        rooms = mailboxes.Count("type", 5);
        std::string error = mailboxes.lastError.empty() ? mailboxes.access.connectError : mailboxes.lastError;
        if (error.empty() && !mailboxes.connection) error = "no connection to the database";
        if (!error.empty()) {
            std::printf("database: %s\n", error.c_str());
            return false;
        }
    }  // the connection goes back to the pool for the list
    size_t tenants = 0;
    try {
        tenants = DBACCESS::ListTenants("tenant").size();
    } catch (const std::exception& e) {
        std::printf("database: %s\n", e.what());
        return false;
    }
    std::printf("database corvel: %lld room mailboxes, %zu tenants\n", (long long)rooms, tenants);
    return true;
}

}  // namespace

int main() {
    std::printf("registry file            %s\n", PLATFORM::RegistryFile().c_str());
    std::printf("data folder              %s\n", PLATFORM::NativePath(Folder("DataLocation", "C:\\vs")).c_str());
    std::printf("install folder           %s\n", PLATFORM::NativePath(Folder("InstallLocation", "C:\\vs")).c_str());
    std::printf("kernel objects           %s\n",
                PLATFORM::StandInSetting("KernelObjectDir", "/dev/shm/corvel").c_str());
    std::printf("activity stream          %s\n",
                PLATFORM::StandInSetting("ActivityEndpoint", "tcp://127.0.0.1:10001").c_str());
    std::printf("peers:\n");
    bool ok = true;

    // The database address is read as the record layer reads it.
    const std::string database = PLATFORM::StandInSetting("MongoDB", "127.0.0.1:27017");
    std::string dbHost;
    uint16_t dbPort = 0;
    Reach dbReach = Reach::Refused;
    try {
        DBACCESS::ParseMongoDBAddress(database, dbHost, dbPort);
        dbReach = Probe(dbHost, dbPort);
        PeerLine("database (corvel)", database, ReachText(dbReach));
    } catch (const std::exception&) {
        PeerLine("database (corvel)", database, "invalid setting: host:port with a port from 1 to 65535 expected");
        ok = false;
    }

    ok = Peer("message server", PLATFORM::StandInSetting("MessageServer", "127.0.0.1:10020")) && ok;
    std::string host = PLATFORM::StandInSetting("HostelHost", "127.0.0.1");
    int base = PLATFORM::StandInSettingInt("HostelBasePort", 10100);
    ok = Peer("hospitality server 0", host + ":" + std::to_string(base)) && ok;

    if (dbReach == Reach::Answers && !ShowDatabase()) ok = false;
    return ok ? 0 : 1;
}
