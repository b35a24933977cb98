// peerstand: stand-ins for the product's message server, hospitality servers and activity
// collector, on the addresses of the registry's [Stand-in] section, until SIGINT or SIGTERM.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "foundation/helpers.h"
#include "platform/settings.h"
#include "standins.h"

namespace {

void Usage() {
    std::printf(
        "usage: peerstand [--hostel-servers N[,N...]] [--log FILE] [--summary FILE] [--print-activity]\n"
        "  Stands in for the product's message server, hospitality servers (default: server 1) and\n"
        "  activity collector on the addresses the registry's [Stand-in] section names, until\n"
        "  Ctrl-C or SIGTERM. --log writes one line per request, --summary what the peers saw at the\n"
        "  end (also printed), --print-activity prints every activity message as it arrives.\n");
}

// "1,2,5": distinct server numbers from 0 to 999; false for anything else.
bool ParseServers(const std::string& text, std::vector<int>& servers) {
    servers.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        if (item.empty() || item.size() > 3 || item.find_first_not_of("0123456789") != std::string::npos) return false;
        const int number = std::atoi(item.c_str());
        // Each server has one port: a repeated number would make a second listener on it.
        if (std::find(servers.begin(), servers.end(), number) != servers.end()) return false;
        servers.push_back(number);
        start = comma + 1;
    }
    return !servers.empty();
}

}  // namespace

int main(int argc, char** argv) {
    PEERSTAND::StandInOptions options;
    std::string summaryFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--hostel-servers" && hasValue) {
            if (!ParseServers(argv[++i], options.hostelServers)) {
                std::printf("peerstand: --hostel-servers takes distinct server numbers (0 to 999) separated by "
                            "commas\n");
                return 2;
            }
        } else if (arg == "--log" && hasValue) {
            options.logFile = argv[++i];
        } else if (arg == "--summary" && hasValue) {
            summaryFile = argv[++i];
        } else if (arg == "--print-activity") {
            options.printActivity = true;
        } else {
            Usage();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    // Every address comes from the registry file: on one that cannot be used the stand-ins would
    // quietly take the default ports, so the run ends here.
    const PLATFORM::RegistryStatus registry = PLATFORM::RegistryFileStatus();
    if (!registry.read) {
        std::printf("%s\n", PLUTIL::EscapeControls(registry.problem).c_str());
        return 1;
    }

    ::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // every thread inherits the mask

    try {
        PEERSTAND::StandIns peers(options);
        for (const std::string& line : peers.Addresses()) std::printf("peerstand: %s\n", line.c_str());
        std::printf("peerstand: ready\n");
        std::fflush(stdout);
        int signal = 0;
        while (sigwait(&stopSignals, &signal) != 0) {
        }
        const std::string summary = peers.Summary();
        std::printf("%s", summary.c_str());
        if (!summaryFile.empty()) {
            std::ofstream out(summaryFile, std::ios::trunc);
            out << summary;
        }
    } catch (const std::exception& e) {
        std::printf("peerstand: %s\n", PEERSTAND::Shown(e.what(), 400).c_str());
        return 1;
    }
    return 0;
}
