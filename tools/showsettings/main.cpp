// Prints the settings the programs resolve (registry file, data folder, peers), whether each
// peer answers on its TCP port, and what the database holds, read through the record layer.
// Exit code 1 when the registry file cannot be used, a setting is invalid, or the database answers
// but cannot be read.
#include <cstdint>
#include <cstdio>
#include <string>

#include "dbaccess/mongodbbase.h"
#include "dbaccess/pltenant.h"
#include "foundation/helpers.h"
#include "foundation/peerprobe.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace {

const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\corvel";
// Each connection attempt, as the record layer's connect time-out.
constexpr int kConnectTimeoutMs = 2000;

using PLUTIL::PeerReach;

const char* ReachText(PeerReach r) {
    switch (r) {
        case PeerReach::Answers: return "answers";
        case PeerReach::Refused: return "not listening";
        case PeerReach::TimedOut: return "no answer within 2 s";
        case PeerReach::Unresolved: return "host name not found";
    }
    return "";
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
    int port = 0;
    if (!PLUTIL::SplitHostPort(address, host, port)) {
        PeerLine(what, address, "invalid setting: host:port with a port from 1 to 65535 expected");
        return false;
    }
    PeerLine(what, address, ReachText(PLUTIL::ProbePeer(host, port, kConnectTimeoutMs)));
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
    std::printf("registry file            %s\n", PLUTIL::EscapeControls(PLATFORM::RegistryFile()).c_str());
    // A file that cannot be used is said first; the defaults shown below are then what applies.
    const PLATFORM::RegistryStatus registry = PLATFORM::RegistryFileStatus();
    if (!registry.read) std::printf("%s\n", PLUTIL::EscapeControls(registry.problem).c_str());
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
    PeerReach dbReach = PeerReach::Refused;
    try {
        DBACCESS::ParseMongoDBAddress(database, dbHost, dbPort);
        dbReach = PLUTIL::ProbePeer(dbHost, dbPort, kConnectTimeoutMs);
        PeerLine("database (corvel)", database, ReachText(dbReach));
    } catch (const std::exception&) {
        PeerLine("database (corvel)", database, "invalid setting: host:port with a port from 1 to 65535 expected");
        ok = false;
    }

    ok = Peer("message server", PLATFORM::StandInSetting("MessageServer", "127.0.0.1:10020")) && ok;
    std::string host = PLATFORM::StandInSetting("HostelHost", "127.0.0.1");
    int base = PLATFORM::StandInSettingInt("HostelBasePort", 10100);
    ok = Peer("hospitality server 0", host + ":" + std::to_string(base)) && ok;

    if (dbReach == PeerReach::Answers && !ShowDatabase()) ok = false;
    return ok && registry.read ? 0 : 1;
}
