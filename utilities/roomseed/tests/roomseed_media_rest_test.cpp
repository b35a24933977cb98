// The local HTTP listener on 127.0.0.3: the answer and its headers, the trace line, the restart
// by the pulsed shutdown event, and the ports that start nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <Poco/String.h>

#include "foundation/helpers.h"
#include "foundation/semaphore.h"
#include "platform/kernel.h"
#include "rest_handler.h"
#include "rest_server.h"
#include "testsupport/hotel_testbed.h"
#include "testsupport/ports.h"

namespace {

using TESTSUPPORT::HotelTestbed;

struct Answer {
    bool connected = false;
    uint16_t clientPort = 0;
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A connection from 127.0.0.1 to 127.0.0.3:port whose receives wait up to 5 s; -1 when refused.
int Connect(uint16_t port, uint16_t* clientPort = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.3", &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    if (clientPort != nullptr) *clientPort = ntohs(local.sin_port);
    return fd;
}

// True when the server closed the connection; false when nothing came within the receive wait.
bool ClosedByServer(int fd) {
    char buffer[512];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

// One exchange from 127.0.0.1 to 127.0.0.3:port over a plain socket; the answer as it arrived
// up to the server's close.
Answer Exchange(uint16_t port, const std::string& request) {
    Answer answer;
    const int fd = Connect(port, &answer.clientPort);
    if (fd < 0) return answer;
    answer.connected = true;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);

    std::string raw;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);

    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return answer;
    answer.body = raw.substr(end + 4);
    std::size_t at = raw.find("\r\n");
    answer.statusLine = raw.substr(0, at);
    while (at < end) {
        const std::size_t next = raw.find("\r\n", at + 2);
        const std::string line = raw.substr(at + 2, next - at - 2);
        const std::size_t colon = line.find(": ");
        answer.headers.emplace_back(line.substr(0, colon), colon == std::string::npos ? "" : line.substr(colon + 2));
        at = next;
    }
    return answer;
}

bool Refused(uint16_t port) { return !Exchange(port, "GET / HTTP/1.1\r\n\r\n").connected; }

class RoomseedListener : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(shutdown_.Create(ROOMSEED::kRestServerShutdownEvent)); }

    void TearDown() override {
        for (auto& server : servers_)
            if (server.valid()) Stop(server);
    }

    // Starts a listener thread and waits until it answers.
    std::future<void>& Start(uint16_t port, std::chrono::milliseconds limit = ROOMSEED::kRequestHeadLimit) {
        servers_.push_back(
            std::async(std::launch::async, ROOMSEED::RunRestServerWithLimit, static_cast<int32_t>(port), limit));
        for (int i = 0; i < 500 && Refused(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return servers_.back();
    }

    // Pulses the shutdown event until the listener thread has returned (the pulse reaches only
    // threads that wait at that moment). False when it did not return.
    bool Stop(std::future<void>& server) {
        for (int i = 0; i < 100; ++i) {
            PLATFORM::PulseEvent(shutdown_.Handle());
            if (server.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) {
                server.get();
                return true;
            }
        }
        return false;
    }

    HotelTestbed bed;
    SEMAPHORE::EventSemaphore shutdown_;
    std::vector<std::future<void>> servers_;
};

TEST_F(RoomseedListener, AnswersWithHeadersAndLogsTheRequest) {
    const uint16_t port = TESTSUPPORT::FreeTcpPort();
    Start(port);
    const Answer answer = Exchange(port, "GET /rooms?x=1 HTTP/1.1\r\nHost: 127.0.0.3\r\n\r\n");
    ASSERT_TRUE(answer.connected);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    ASSERT_EQ(answer.headers.size(), 6u);
    const char* names[] = {"Date", "Connection", "Content-Language", "User-Agent", "Access-Control-Allow-Origin",
                           "Location"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(answer.headers[i].first, names[i]);
    EXPECT_NE(answer.headers[0].second.find(" GMT"), std::string::npos) << answer.headers[0].second;
    // The server library writes the token capitalised; HTTP compares it without regard to case.
    EXPECT_EQ(Poco::toLower(answer.headers[1].second), "close");
    EXPECT_EQ(answer.headers[2].second, "en");
    EXPECT_EQ(answer.headers[3].second, "Pelmora/" + PLUTIL::GetVersionString(".") + " ROOMSEED");
    EXPECT_EQ(answer.headers[4].second, "*");
    EXPECT_EQ(answer.headers[5].second, "127.0.0.3:" + std::to_string(port));
    EXPECT_EQ(answer.body, "");

    const std::string line = "Client: 127.0.0.1:" + std::to_string(answer.clientPort) + " Method: GET Request: /rooms?x=1";
    const std::string trace = bed.traceWith(line);
    const std::size_t at = trace.find(line);
    ASSERT_NE(at, std::string::npos);
    // The line opens with the handler's name and source line: "RestRequestHandler::handleRequest(N) ".
    const std::size_t start = trace.rfind('\n', at) == std::string::npos ? 0 : trace.rfind('\n', at) + 1;
    const std::string opening = trace.substr(start, at - start);
    const std::size_t name = opening.find("RestRequestHandler::handleRequest(");
    ASSERT_NE(name, std::string::npos) << opening;
    EXPECT_TRUE(name == 0 || opening[name - 1] == ' ' || opening[name - 1] == '\t') << opening;
    EXPECT_EQ(opening.substr(opening.size() - 2), ") ") << opening;
}

TEST_F(RoomseedListener, EveryRequestGetsTheSameAnswer) {
    const uint16_t port = TESTSUPPORT::FreeTcpPort();
    Start(port);
    struct Case {
        const char* request;
        const char* logged;  // method and target as the trace line shows them
    };
    const Case cases[] = {
        {"POST /hook HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world", "Method: POST Request: /hook"},
        {"DELETE /rooms/1202#top HTTP/1.0\r\n\r\n", "Method: DELETE Request: /rooms/1202#top"},
        {"G\x01T /x?a=\x7f HTTP/1.1\r\n\r\n", "Method: G\\x01T Request: /x?a=\\x7F"},
    };
    for (const Case& c : cases) {
        const Answer answer = Exchange(port, c.request);
        EXPECT_EQ(answer.statusLine.substr(answer.statusLine.find(' ')), " 200 OK") << c.logged;
        EXPECT_EQ(answer.headers.size(), 6u) << c.logged;
        EXPECT_EQ(answer.body, "") << c.logged;
        const std::string line = "Client: 127.0.0.1:" + std::to_string(answer.clientPort) + " " + c.logged + "\r\n";
        EXPECT_NE(bed.traceWith(line).find(line), std::string::npos) << c.logged;
    }
    const std::string trace = bed.traceNow();
    EXPECT_EQ(trace.find('\x01'), std::string::npos);
    EXPECT_EQ(trace.find('\x7f'), std::string::npos);
}

TEST_F(RoomseedListener, RestartMovesToAnotherPort) {
    const uint16_t first = TESTSUPPORT::FreeTcpPort();
    std::future<void>& old = Start(first);
    ASSERT_FALSE(Refused(first));
    EXPECT_EQ(ROOMSEED::RunningRestServers(), 1);

    ASSERT_TRUE(Stop(old));
    EXPECT_EQ(ROOMSEED::RunningRestServers(), 0);
    EXPECT_TRUE(Refused(first));

    const uint16_t second = TESTSUPPORT::FreeTcpPort();
    Start(second);
    EXPECT_TRUE(Refused(first));
    const Answer answer = Exchange(second, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    ASSERT_EQ(answer.headers.size(), 6u);
    EXPECT_EQ(answer.headers[5].second, "127.0.0.3:" + std::to_string(second));
}

TEST_F(RoomseedListener, AHeldConnectionDoesNotDelayTheStop) {
    const uint16_t port = TESTSUPPORT::FreeTcpPort();
    std::future<void>& server = Start(port);
    // A peer that connects and sends half a request holds a worker thread.
    const int fd = Connect(port);
    ASSERT_GE(fd, 0);
    ::send(fd, "GET /slow HTTP/1.1\r\n", 20, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    EXPECT_TRUE(Stop(server));
    char c;
    EXPECT_LE(::recv(fd, &c, 1, 0), 0);  // the held connection was closed
    ::close(fd);
}

TEST_F(RoomseedListener, TricklingPeersAreCutAndOthersStillServed) {
    const uint16_t port = TESTSUPPORT::FreeTcpPort();
    // A short limit keeps the test quick; the program uses ROOMSEED::kRequestHeadLimit.
    Start(port, std::chrono::milliseconds(300));
    // More peers than the server has threads, each sending its head a byte at a time: a time-out
    // per receive never ends them.
    std::vector<int> slow;
    for (int i = 0; i < 24; ++i) {
        const int fd = Connect(port);
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done.load()) {
            for (const int fd : slow) ::send(fd, "G", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const Answer answer = Exchange(port, "GET /after HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    for (std::size_t i = 0; i < slow.size(); ++i) EXPECT_TRUE(ClosedByServer(slow[i])) << i;
    done.store(true);
    trickle.join();
    for (const int fd : slow) ::close(fd);
}

TEST_F(RoomseedListener, SecretsInTheRequestAreMaskedInTheTrace) {
    const uint16_t port = TESTSUPPORT::FreeTcpPort();
    Start(port);
    struct Case {
        const char* target;
        const char* logged;
        const char* secret;  // never in the trace
    };
    const Case cases[] = {
        {"/login?password=hunter2&token=tok123", "/login?password=****&token=****", "hunter2"},
        {"/login?user=jo&pwd=s3cr3t", "/login?user=jo&pwd=****", "s3cr3t"},
        // Hidden behind a percent escape: shown decoded, masked.
        {"/login?p%61ssword=esc4ped", "/login?password=****", "esc4ped"},
        {"/a?api_key=k3y%0d%0aFAKE", "/a?api_key=****", "k3y"},
        {"/rooms/1202?x=%41", "/rooms/1202?x=%41", nullptr},
        {"/?password=hunter3&p%61ssword=both4me", "/?password=****&password=****", "both4me"},
    };
    for (const Case& c : cases) {
        const Answer answer = Exchange(port, std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK") << c.target;
        const std::string line =
            "Client: 127.0.0.1:" + std::to_string(answer.clientPort) + " Method: GET Request: " + c.logged + "\r\n";
        EXPECT_NE(bed.traceWith(line).find(line), std::string::npos) << c.target;
    }
    const std::string trace = bed.traceNow();
    for (const Case& c : cases)
        if (c.secret != nullptr) EXPECT_EQ(trace.find(c.secret), std::string::npos) << c.secret;
}

TEST(RoomseedTraceTarget, ASecretIsMaskedPlainAndBehindEscapesInEveryParameter) {
    struct Case {
        const char* target;
        const char* logged;
        std::vector<std::string> secrets;  // never in the line
    };
    const Case cases[] = {
        {"/?password=s3cA", "/?password=****", {"s3cA"}},
        {"/?p%61ssword=s3cB", "/?password=****", {"s3cB"}},
        {"/?password=%73%33cC", "/?password=****", {"s3cC", "%73%33cC"}},
        // A value that, decoded, names a secret of its own.
        {"/?next=%2Flogin%3Fpassword%3Ds3cD", "/?next=/login?password=****", {"s3cD"}},
        {"/?password%3Ds3cE", "/?password=****", {"s3cE"}},
        // Both forms in one target.
        {"/?password=a&p%61ssword=b", "/?password=****&password=****", {"=a", "=b"}},
        {"/?p%61ssword=s3cF&password=s3cG", "/?password=****&password=****", {"s3cF", "s3cG"}},
        // Any case, in the key and in the escapes.
        {"/?PassWord=s3cH&P%41SSWORD=s3cI&%50wd=s3cJ&pWd=s3cK", "/?PassWord=****&PASSWORD=****&Pwd=****&pWd=****",
         {"s3cH", "s3cI", "s3cJ", "s3cK"}},
        // Repeated keys, other separators.
        {"/?token=s3cL&token=s3cM;user=jo;pin=s3cN&t%6Fken=s3cO", "/?token=****&token=****;user=jo;pin=****&token=****",
         {"s3cL", "s3cM", "s3cN", "s3cO"}},
        // An escaped separator stays inside the masked value.
        {"/?password=s3cP%26user%3Djo", "/?password=****", {"s3cP"}},
        {"/rooms/1202?password=&x=1", "/rooms/1202?password=&x=1", {}},
        {"/rooms/1202?x=%41&y=2#top", "/rooms/1202?x=%41&y=2#top", {}},
        {"/rooms/1202", "/rooms/1202", {}},
        {"/r?a=1&&b=2&", "/r?a=1&&b=2&", {}},
        {"/h?p%61ss=s3cQ%0d%0aFAKE", "/h?pass=****", {"s3cQ", "FAKE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string line = ROOMSEED::LoggedTarget(c.target);
        EXPECT_EQ(line, c.logged);
        for (const std::string& secret : c.secrets) EXPECT_EQ(line.find(secret), std::string::npos) << secret;
    }
}

TEST_F(RoomseedListener, PortsOutsideTheRangeStartNothing) {
    // 70000 would be 4464 and 73616 would be 8080 if the port were cut to 16 bits.
    for (const int32_t port : {80, 1024, 0, -8080, 65536, 70000, 73616}) {
        auto server = std::async(std::launch::async, ROOMSEED::RunRestServer, port);
        // A started listener would wait for the shutdown event.
        ASSERT_EQ(server.wait_for(std::chrono::seconds(10)), std::future_status::ready) << port;
        EXPECT_EQ(ROOMSEED::RunningRestServers(), 0) << port;
    }
    EXPECT_TRUE(Refused(4464));
}

TEST_F(RoomseedListener, PortInUseEndsTheThread) {
    const uint16_t port = TESTSUPPORT::FreeTcpPort();
    Start(port);
    auto second = std::async(std::launch::async, ROOMSEED::RunRestServer, static_cast<int32_t>(port));
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(ROOMSEED::RunningRestServers(), 1);
    EXPECT_EQ(Exchange(port, "GET / HTTP/1.1\r\n\r\n").statusLine, "HTTP/1.1 200 OK");
}

}  // namespace
