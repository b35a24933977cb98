// The stand-in peers started together.
#include "standins.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <Poco/Exception.h>

#include "foundation/peerprobe.h"
#include "platform/settings.h"

namespace PEERSTAND {

namespace {

// Formats one summary row as two spaces, the name padded to 26 columns, then the value. For
// example, "wake-up calls scheduled" with 1 becomes the row plus "1\n", with the value starting at
// column 28. The 96-byte buffer cuts any longer row.
std::string Row(const char* name, int64_t value) {
    char line[96];
    std::snprintf(line, sizeof line, "  %-26s%lld\n", name, static_cast<long long>(value));
    return line;
}

}  // namespace

// The log is opened first, and only when a file is named, so every peer can log from its first
// request. The peers then start in a fixed order: message server, hospitality servers, activity
// collector. The first one that fails throws, and members already built are destroyed as the
// constructor unwinds.
StandIns::StandIns(const StandInOptions& options) {
    if (!options.logFile.empty() && !log_.Open(options.logFile))
        throw std::runtime_error("cannot open the log file " + options.logFile);

    const std::string message = PLATFORM::StandInSetting("MessageServer", "127.0.0.1:10020");
    std::string host;
    int port = 0;
    // The setting is shown escaped and cut to 200 bytes, because it is outside text.
    if (!PLUTIL::SplitHostPort(message, host, port))
        throw std::runtime_error("MessageServer is not host:port: " + Shown(message));
    try {
        messageServer_ = std::make_unique<MessageServerStandIn>(host, static_cast<uint16_t>(port), log_);
    } catch (const Poco::Exception& e) {
        throw std::runtime_error("message server on " + Shown(message) + ": " + e.displayText());
    }
    // The listed port is read back from the listener rather than taken from the setting.
    addresses_.push_back("message server on " + host + ":" + std::to_string(messageServer_->port()));

    const std::string hostelHost = PLATFORM::StandInSetting("HostelHost", "127.0.0.1");
    // Hospitality server n listens on base + n. For example, base 10100 and server 1 give port
    // 10101.
    const int base = PLATFORM::StandInSettingInt("HostelBasePort", 10100);
    for (int n : options.hostelServers) {
        const int64_t sum = static_cast<int64_t>(base) + n;  // no int overflow for a base near its top
        // Any sum outside 1..65535 becomes 0, which the next check refuses. A negative n is
        // refused even when its sum falls within range.
        const int hostelPort = sum >= 1 && sum <= 65535 ? static_cast<int>(sum) : 0;
        if (n < 0 || hostelPort == 0)
            throw std::runtime_error("hospitality server " + std::to_string(n) + " has no port");
        try {
            hostels_.push_back(std::make_unique<HostelStandIn>(n, hostelHost, static_cast<uint16_t>(hostelPort), log_));
        } catch (const Poco::Exception& e) {
            throw std::runtime_error("hospitality server " + std::to_string(n) + " on " + Shown(hostelHost) + ":" +
                                     std::to_string(hostelPort) + ": " + e.displayText());
        }
        addresses_.push_back("hospitality server " + std::to_string(n) + " on " + hostelHost + ":" +
                             std::to_string(hostelPort));
    }

    const std::string endpoint = PLATFORM::StandInSetting("ActivityEndpoint", "tcp://127.0.0.1:10001");
    try {
        activity_ = std::make_unique<ActivityStandIn>(endpoint, options.printActivity, log_);
    } catch (const std::exception& e) {
        throw std::runtime_error("activity collector on " + Shown(endpoint) + ": " + e.what());
    }
    addresses_.push_back("activity collector on " + endpoint);
}

StandIns::~StandIns() = default;

std::vector<std::string> StandIns::Addresses() const { return addresses_; }

// The notice count is the sum over every hospitality server, so the summary shows a single notices
// row however many servers run.
std::string StandIns::Summary() {
    const MessageServerCounts message = messageServer_->Counts();
    int64_t notices = 0;
    for (const auto& hostel : hostels_) notices += hostel->Notices();
    const ActivityCounts activity = activity_->Counts();
    return "The stand-in peers saw:\n" + Row("wake-up calls scheduled", message.wakeupsScheduled) +
           Row("wake-up calls cancelled", message.wakeupsCancelled) +
           Row("lamp notifications", message.notifications) + Row("messages delivered", message.delivered) +
           Row("notices received", notices) + Row("activity events", activity.events) +
           Row("activity displays", activity.displays) + Row("trace lines", activity.traceLines);
}

}  // namespace PEERSTAND
