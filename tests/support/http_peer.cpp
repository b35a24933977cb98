/*
 * Runs a loopback HTTP/1.1 test server that handles one request per connection. It reads the head,
 * parses the request line and headers, and reads the body up to Content-Length. It then records
 * the request and sends the next queued raw answer. Tests queue answers with reply or stall. Once
 * the queue is empty the last answer taken repeats, starting with a 200 carrying "{}". A stalled
 * connection is held open until the listener stops. Requests, answers and the connection count are
 * shared with the listener threads under mutex_.
 */
#include "testsupport/http_peer.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/Timespan.h>

#include <chrono>
#include <sstream>

namespace TESTSUPPORT {

namespace {

// If this much has been buffered with no blank line found, the request is dropped unrecorded.
constexpr std::size_t kMaxHead = 64 * 1024;
// A Content-Length above 4 MiB is ignored, as if the header were absent.
constexpr std::size_t kMaxBody = 4 * 1024 * 1024;
const Poco::Timespan kReceiveTimeout(5, 0);

std::string Trim(const std::string& text) { return Poco::trim(text); }

// Reads until the end of the head; what came after it stays in rest.
bool ReadHead(Poco::Net::StreamSocket& connection, std::string& head, std::string& rest) {
    std::string data;
    char buffer[4096];
    while (true) {
        // Searches the whole buffer each time, so a terminator split across two reads is still
        // found.
        const std::size_t end = data.find("\r\n\r\n");
        if (end != std::string::npos) {
            head = data.substr(0, end);
            // Bytes read past the head are the start of the body, which serve continues from.
            rest = data.substr(end + 4);
            return true;
        }
        if (data.size() > kMaxHead) return false;
        const int n = connection.receiveBytes(buffer, sizeof buffer);
        if (n <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

// Matches case-insensitively and returns the first match. A missing header also yields an empty
// string; use hasHeader to tell the two apart.
std::string HttpRequestSeen::header(const std::string& name) const {
    for (const auto& h : headers)
        if (Poco::icompare(h.first, name) == 0) return h.second;
    return std::string();
}

bool HttpRequestSeen::hasHeader(const std::string& name) const {
    for (const auto& h : headers)
        if (Poco::icompare(h.first, name) == 0) return true;
    return false;
}

// Names in arrival order with their original case; repeated headers appear more than once.
std::vector<std::string> HttpRequestSeen::headerNames() const {
    std::vector<std::string> names;
    for (const auto& h : headers) names.push_back(h.first);
    return names;
}

// Port 0 lets the system pick a free port; url() reports the port actually bound.
HttpPeer::HttpPeer() : HttpPeer(Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0))) {}

HttpPeer::HttpPeer(const Poco::Net::ServerSocket& socket) : listener_(socket) {
    lastAnswer_ = {false, Answer(200, "{}")};
    listener_.start([this](Poco::Net::StreamSocket& connection) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++connections_;
        }
        serve(connection);
        connection.close();
    });
}

HttpPeer::~HttpPeer() { listener_.stop(); }

// The URL is built from the scheme, the loopback host, the bound port and the path as given.
std::string HttpPeer::url(const std::string& path, const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port()) + path;
}

// Content-Length comes from body.size(), and Connection: close matches the
// one-request-per-connection handling. An empty reason uses Poco's standard phrase for the status.
std::string HttpPeer::Answer(int status, const std::string& body, const std::string& contentType,
                             const std::string& reason) {
    std::ostringstream out;
    out << "HTTP/1.1 " << status << ' '
        << (reason.empty() ? Poco::Net::HTTPResponse::getReasonForStatus(
                                 static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status))
                           : reason)
        << "\r\nContent-Type: " << contentType << "\r\nContent-Length: " << body.size()
        << "\r\nConnection: close\r\n\r\n"
        << body;
    return out.str();
}

void HttpPeer::reply(const std::string& raw) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.emplace_back(false, raw);
}

void HttpPeer::reply(int status, const std::string& body, const std::string& contentType) {
    reply(Answer(status, body, contentType));
}

// Queues a stall marker: the flag is true and no raw bytes are sent.
void HttpPeer::stall() {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.emplace_back(true, std::string());
}

std::vector<HttpRequestSeen> HttpPeer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::size_t HttpPeer::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

// The dequeued answer becomes lastAnswer_, so it is repeated, stall included, for all later
// requests until more are queued.
std::string HttpPeer::nextAnswer(bool& stall) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!answers_.empty()) {
        lastAnswer_ = answers_.front();
        answers_.pop_front();
    }
    stall = lastAnswer_.first;
    return lastAnswer_.second;
}

void HttpPeer::serve(Poco::Net::StreamSocket& connection) {
    connection.setReceiveTimeout(kReceiveTimeout);
    std::string head;
    std::string body;
    if (!ReadHead(connection, head, body)) return;

    HttpRequestSeen seen;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    // getline splits on newline only, so the carriage return is stripped by hand.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream requestLine(line);
    // Missing parts of a malformed request line are left empty.
    requestLine >> seen.method >> seen.target >> seen.version;
    std::size_t length = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        // Lines without a colon are skipped rather than rejected.
        if (colon == std::string::npos) continue;
        seen.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
        // The last parsable Content-Length within the limit wins; an invalid value keeps the
        // previous length.
        if (Poco::icompare(seen.headers.back().first, "Content-Length") == 0) {
            Poco::UInt64 value = 0;
            if (Poco::NumberParser::tryParseUnsigned64(seen.headers.back().second, value) && value <= kMaxBody)
                length = static_cast<std::size_t>(value);
        }
    }
    char buffer[4096];
    // If the client closes or times out early, the body is recorded short.
    while (body.size() < length) {
        const int n = connection.receiveBytes(buffer, sizeof buffer);
        if (n <= 0) break;
        body.append(buffer, static_cast<std::size_t>(n));
    }
    // Bytes beyond the declared length, for example a pipelined request, are dropped.
    seen.body = body.substr(0, length);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(seen);
    }

    bool stall = false;
    const std::string answer = nextAnswer(stall);
    if (stall) {
        // Holds the connection open without answering until the listener stops; the accepting
        // lambda then closes it.
        listener_.waitForStop();
        return;
    }
    SendAll(connection, answer.data(), answer.size());
}

}  // namespace TESTSUPPORT
