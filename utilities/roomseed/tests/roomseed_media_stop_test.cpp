// Stopping the local HTTP listeners at the program's close. A process of its own: after
// StopRestServers no listener starts again in that process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "rest_server.h"
#include "testsupport/hotel_testbed.h"
#include "testsupport/ports.h"

namespace {

bool Answers(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.3", &remote.sin_addr);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    ::close(fd);
    return connected;
}

TEST(RoomseedListenerClose, StopEndsEveryListenerOfTheProcess) {
    TESTSUPPORT::HotelTestbed bed;
    const uint16_t ports[] = {TESTSUPPORT::FreeTcpPort(), TESTSUPPORT::FreeTcpPort()};
    std::future<void> servers[2];
    for (int i = 0; i < 2; ++i) {
        servers[i] = std::async(std::launch::async, ROOMSEED::RunRestServer, static_cast<int32_t>(ports[i]));
        for (int n = 0; n < 500 && !Answers(ports[i]); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(Answers(ports[i]));
    }
    EXPECT_EQ(ROOMSEED::RunningRestServers(), 2);

    // Without any pulse of the shared event.
    EXPECT_TRUE(ROOMSEED::StopRestServers());
    EXPECT_EQ(ROOMSEED::RunningRestServers(), 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(servers[i].wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_FALSE(Answers(ports[i]));
    }

    // A listener thread that starts late (after the close began) ends at once.
    const uint16_t late = TESTSUPPORT::FreeTcpPort();
    auto server = std::async(std::launch::async, ROOMSEED::RunRestServer, static_cast<int32_t>(late));
    ASSERT_EQ(server.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(Answers(late));
}

}  // namespace
