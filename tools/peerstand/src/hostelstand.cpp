// Hospitality-server stand-in.
#include "hostelstand.h"

#include <chrono>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "foundation/tagtextmessage.h"
#include "peerkit/framing.h"
#include "standlog.h"

namespace PEERSTAND {

namespace {

// Each receive waits at most 0.1 s, so the loop rechecks stopping and the idle limit that often.
constexpr long kPollMicros = 100000;
constexpr int32_t kTagResult = 4024;
constexpr int32_t kResultInvalid = 10;  // "Missing or invalid field"

}  // namespace

// The listener starts in the body, after every member Serve uses is built, and hands each
// connection to Serve on its own thread.
HostelStandIn::HostelStandIn(int serverNumber, const std::string& host, uint16_t port, RequestLog& log)
    : serverNumber_(serverNumber), peer_("hostel" + std::to_string(serverNumber)), log_(log), listener_(host, port) {
    listener_.start([this](Poco::Net::StreamSocket& socket) { Serve(socket); }, kMaxHostelConnections);
}

HostelStandIn::~HostelStandIn() { listener_.stop(); }

int64_t HostelStandIn::Notices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
}

std::string HostelStandIn::Answer(const std::string& line, bool& valid) {
    PLUTIL::TagTextMessage message(line);
    // A type of 0 marks a line that did not parse as a message; it still gets a reply, with result
    // 10 instead of 0.
    valid = message.GetMessageType() != 0;
    PLUTIL::TagTextMessage reply(valid ? message.GetMessageType() : 2901);
    reply.SetInt(kTagResult, valid ? 0 : kResultInvalid);
    const char* text = reply.SerializeText();
    // If serialization yields nothing, the reply is empty and Serve sends zero bytes.
    return text != nullptr ? std::string(text) : std::string();
}

void HostelStandIn::Serve(Poco::Net::StreamSocket& socket) {
    // The send timeout keeps a peer that never reads its replies from holding this thread.
    socket.setSendTimeout(Poco::Timespan(kIdleSeconds, 0));
    PEERKIT::LineSplitter splitter(kMaxNoticeLine);
    char buffer[4096];
    // Restarted by every whole line, so a peer that trickles bytes cannot hold the server either.
    auto lastLine = std::chrono::steady_clock::now();
    while (!listener_.stopping()) {
        if (std::chrono::steady_clock::now() - lastLine > std::chrono::seconds(kIdleSeconds)) {
            log_.Line(peer_, "no whole line for " + std::to_string(kIdleSeconds) + " seconds; connection closed");
            break;
        }
        const int n = PEERKIT::ReceiveSome(socket, buffer, sizeof buffer, kPollMicros);
        // 0 means the wait ended with nothing read; a negative count ends the connection.
        if (n == 0) continue;
        if (n < 0) break;
        std::vector<std::string> lines;
        splitter.Feed(buffer, static_cast<std::size_t>(n), lines);
        if (!lines.empty()) lastLine = std::chrono::steady_clock::now();
        for (const std::string& line : lines) {
            bool valid = false;
            const std::string reply = Answer(line, valid);
            if (valid) {
                // Counted under the mutex because each connection runs on its own thread and
                // Notices reads from yet another.
                std::lock_guard<std::mutex> lock(mutex_);
                ++notices_;
            }
            // The logged line loses its trailing CR and LF; a line of only CR and LF gives npos +
            // 1, which wraps to 0 and logs an empty string. The reply is logged up to its first
            // CR.
            log_.Line(peer_, Shown(line.substr(0, line.find_last_not_of("\r\n") + 1)) + " -> " +
                                 reply.substr(0, reply.find('\r')));
            PEERKIT::SendAll(socket, reply.data(), reply.size());
        }
        // Checked only after the lines already split from this read have been answered, so only
        // the overlong line goes unanswered.
        if (splitter.Overflowed()) {
            log_.Line(peer_, "line longer than " + std::to_string(kMaxNoticeLine) + " bytes; connection closed");
            break;
        }
    }
}

}  // namespace PEERSTAND
