// Prints the settings the programs resolve (registry file, data folder, peers), whether each
// peer answers on its TCP port, and what the database holds, read through the record layer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dbaccess/mongodbbase.h"
#include "dbaccess/pltenant.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace {

const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\corvel";

bool Answers(const std::string& hostPort) {
    auto colon = hostPort.rfind(':');
    if (colon == std::string::npos) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)std::stoi(hostPort.substr(colon + 1)));
    if (inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &addr.sin_addr) != 1) return false;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    bool ok = connect(fd, (sockaddr*)&addr, sizeof addr) == 0;
    close(fd);
    return ok;
}

std::string Folder(const char* value, const char* fallback) {
    std::string v;
    if (!PLATFORM::RegReadString("HKEY_LOCAL_MACHINE", kUninstallKey, value, v) || v.empty()) v = fallback;
    return v;
}

void Peer(const char* what, const std::string& address) {
    std::printf("  %-26s %-22s %s\n", what, address.c_str(), Answers(address) ? "answers" : "not listening");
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
    Peer("database (corvel)", PLATFORM::StandInSetting("MongoDB", "127.0.0.1:27017"));
    Peer("message server", PLATFORM::StandInSetting("MessageServer", "127.0.0.1:10020"));
    std::string host = PLATFORM::StandInSetting("HostelHost", "127.0.0.1");
    int base = PLATFORM::StandInSettingInt("HostelBasePort", 10100);
    Peer("hospitality server 0", host + ":" + std::to_string(base));

    std::string database = PLATFORM::StandInSetting("MongoDB", "127.0.0.1:27017");
    if (Answers(database)) {
        DBACCESS::MongoDBBase mailboxes("mailbox");
        int64_t rooms = mailboxes.Count("type", 5);
        size_t tenants = 0;
        try {
            tenants = DBACCESS::ListTenants("tenant").size();
        } catch (const std::exception& e) {
            std::printf("database: %s\n", e.what());
            return 1;
        }
        std::printf("database corvel: %lld room mailboxes, %zu tenants\n", (long long)rooms, tenants);
    }
    return 0;
}
