#pragma once
// The three stand-in peers together, on the addresses the registry's [Stand-in] section names
// (the ones the clients read), and their summary.
#include <memory>
#include <string>
#include <vector>

#include "activitystand.h"
#include "hostelstand.h"
#include "msgstand.h"
#include "standlog.h"

namespace PEERSTAND {

struct StandInOptions {
    std::vector<int> hostelServers{1};
    bool printActivity = false;
    std::string logFile;
};

class StandIns {
public:
    // Starts every peer; throws std::runtime_error naming the one that cannot start.
    explicit StandIns(const StandInOptions& options);
    ~StandIns();

    // One line per peer: where it listens.
    std::vector<std::string> Addresses() const;
    // What the peers saw, one "  name  value" line each after a heading.
    std::string Summary();

private:
    RequestLog log_;
    std::vector<std::string> addresses_;
    std::unique_ptr<MessageServerStandIn> messageServer_;
    std::vector<std::unique_ptr<HostelStandIn>> hostels_;
    std::unique_ptr<ActivityStandIn> activity_;
};

}  // namespace PEERSTAND
