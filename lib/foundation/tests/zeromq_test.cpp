// PUSH sockets against a real PULL socket on a free loopback port. The context is process-wide,
// so the cases that need none come first, and every case leaves no context behind.
#include "foundation/zeromq.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testsupport/ports.h"
#include "testsupport/registry_fixture.h"
#include "zeromq_pull.h"

// Left alive to the end of the process by the case that fills a socket's queue (its dropped
// sockets linger); external, so it stays a root that the leak checker sees.
PLUTIL::ZEROMQ::ZContext* g_lingeringContext = nullptr;

namespace {

using PLUTIL::ZEROMQ::ZContext;
using PLUTIL::ZEROMQ::ZPush;
using PLUTIL::ZEROMQ::ZPushService;

TEST(ZeroMq, PushMessagePrefixes) {
    using PLUTIL::ZEROMQ::FormatPushMessage;
    EXPECT_EQ(FormatPushMessage(3, 1077, false, "ROOMSEED x\r\n"), " 3~  1077~ ROOMSEED x\r\n");
    EXPECT_EQ(FormatPushMessage(1, 1077, true, "{}"), "01~001077~ {}");
    EXPECT_EQ(FormatPushMessage(0, 1061, true, ""), "00~001061~ ");
    EXPECT_EQ(FormatPushMessage(3, 4294967295LL, false, ""), " 3~4294967295~ ");
    EXPECT_EQ(PLUTIL::ZEROMQ::MakeEndpoint("127.0.0.1"), "tcp://127.0.0.1:10001");
}

TEST(ZeroMq, CollectorEndpointTakesLoopbackOnly) {
    TESTSUPPORT::TempRegistry registry;
    EXPECT_EQ(PLUTIL::ZEROMQ::CollectorEndpoint(), "tcp://127.0.0.1:10001");
    const std::pair<const char*, const char*> cases[] = {
        {"tcp://127.0.0.1:4321", "tcp://127.0.0.1:4321"},
        {"tcp://127.0.0.3:4321", "tcp://127.0.0.3:4321"},
        {"tcp://localhost:4321", "tcp://localhost:4321"},
        {"ipc:///tmp/collector", "ipc:///tmp/collector"},
        {"tcp://10.1.2.3:4321", "tcp://127.0.0.1:10001"},
        {"tcp://127.0.0.1.evil.test:4321", "tcp://127.0.0.1:10001"},
        {"tcp://*:4321", "tcp://127.0.0.1:10001"},
        {"tcp://127.0.0.1:port", "tcp://127.0.0.1:10001"},
        {"tcp://-4294967169.0.0.1:4321", "tcp://127.0.0.1:10001"},
        {"tcp://+127.0.0.1:4321", "tcp://127.0.0.1:10001"},
        {"tcp:// 127.0.0.1:4321", "tcp://127.0.0.1:10001"},
        // Ports outside 1 to 65535: the library would wrap them onto another port.
        {"tcp://127.0.0.1:75637", "tcp://127.0.0.1:10001"},
        {"tcp://127.0.0.1:65536", "tcp://127.0.0.1:10001"},
        {"tcp://localhost:4294977297", "tcp://127.0.0.1:10001"},
        {"tcp://127.0.0.1:0", "tcp://127.0.0.1:10001"},
        {"tcp://127.0.0.1:65535", "tcp://127.0.0.1:65535"},
    };
    for (const auto& c : cases) {
        registry.setStandIn("ActivityEndpoint", c.first);
        EXPECT_EQ(PLUTIL::ZEROMQ::CollectorEndpoint(), c.second) << c.first;
    }
}

TEST(ZeroMq, WithoutContextNothingIsKept) {
    ASSERT_FALSE(ZContext::Exists());
    zeromqtest::Pull collector;
    {
        ZPushService service;
        for (int i = 0; i < 5; ++i) service.Send(collector.Endpoint(), "lost");
        EXPECT_EQ(ZPushService::SocketCount(), 0u);
    }
    ZPush push;
    EXPECT_EQ(push.Connect(collector.Endpoint()), -1);
    EXPECT_FALSE(push.IsOpen());
    EXPECT_EQ(push.GetLastError(), EFAULT);
    EXPECT_EQ(push.Send(std::string("x")), -1);
    EXPECT_EQ(ZContext::Users(), 0);
    EXPECT_EQ(ZContext::OpenSockets(), 0);
    std::string message;
    EXPECT_FALSE(collector.Receive(message, 100));
}

TEST(ZeroMq, OneSocketPerEndpointAndExactMessages) {
    zeromqtest::Pull collector;
    {
        ZContext context(true);
        ASSERT_TRUE(ZContext::Exists());
        {
            ZPushService service;
            service.Send(collector.Endpoint(), " 3~  1077~ first\r\n");
            service.Send(collector.Endpoint(), "01~001077~ {\"a\":1}");
            EXPECT_EQ(ZPushService::SocketCount(), 1u);
            EXPECT_TRUE(ZPushService::HasSocket(collector.Endpoint()));
            EXPECT_EQ(ZContext::OpenSockets(), 1);
            std::string message;
            ASSERT_TRUE(collector.Receive(message));
            EXPECT_EQ(message, " 3~  1077~ first\r\n");
            ASSERT_TRUE(collector.Receive(message));
            EXPECT_EQ(message, "01~001077~ {\"a\":1}");
            service.Close(collector.Endpoint());
            EXPECT_EQ(ZPushService::SocketCount(), 0u);
        }
        EXPECT_EQ(ZContext::OpenSockets(), 0);
    }
    // The last user with no socket open terminates the context.
    EXPECT_FALSE(ZContext::Exists());
    EXPECT_EQ(ZContext::Users(), 0);
}

TEST(ZeroMq, ServiceUsersShareTheSockets) {
    // The log thread of this process is a user too, so a user that goes leaves the sockets to
    // the others; each endpoint is closed on its own.
    zeromqtest::Pull first, second;
    ZContext context(true);
    ZPushService::SocketCount();   // the foundation's globals (and the log thread) exist now
    int32_t before = ZPushService::Users();
    EXPECT_GE(before, 1);
    {
        ZPushService a;
        {
            ZPushService b;
            EXPECT_EQ(ZPushService::Users(), before + 2);
            b.Send(first.Endpoint(), "1");
            b.Send(second.Endpoint(), "2");
        }
        EXPECT_EQ(ZPushService::SocketCount(), 2u);
        a.Send(first.Endpoint(), "3");   // the same socket
        EXPECT_EQ(ZPushService::SocketCount(), 2u);
        std::string message;
        ASSERT_TRUE(first.Receive(message));
        EXPECT_EQ(message, "1");
        ASSERT_TRUE(first.Receive(message));
        EXPECT_EQ(message, "3");
        ASSERT_TRUE(second.Receive(message));
        EXPECT_EQ(message, "2");
        a.Close(first.Endpoint());
        a.Close(second.Endpoint());
    }
    EXPECT_EQ(ZPushService::Users(), before);
    EXPECT_EQ(ZPushService::SocketCount(), 0u);
    EXPECT_EQ(ZContext::OpenSockets(), 0);
}

TEST(ZeroMq, CountedConnectAndClose) {
    zeromqtest::Pull collector;
    ZContext context(true);
    {
        ZPushService::ZPushServiceSocket socket;
        EXPECT_EQ(socket.Connect(collector.Endpoint()), 0);
        EXPECT_EQ(ZContext::OpenSockets(), 1);
        // A second use only counts: a bad endpoint would fail if it connected again.
        EXPECT_EQ(socket.Connect("tcp://bad endpoint"), 0);
        EXPECT_EQ(socket.UseCount(), 2);
        socket.Close();
        EXPECT_TRUE(socket.IsOpen());
        EXPECT_EQ(socket.Send(std::string("still open")), 0);
        std::string message;
        ASSERT_TRUE(collector.Receive(message));
        EXPECT_EQ(message, "still open");
        socket.Close();
        EXPECT_FALSE(socket.IsOpen());
        EXPECT_EQ(ZContext::OpenSockets(), 0);
    }
    // Through the service: the connect of an endpoint that has a socket counts one more use.
    ZPushService service;
    EXPECT_EQ(service.Connect(collector.Endpoint()), 0);
    EXPECT_EQ(service.Connect(collector.Endpoint()), 0);
    EXPECT_EQ(ZPushService::SocketCount(), 1u);
    EXPECT_EQ(ZContext::OpenSockets(), 1);
    service.Close(collector.Endpoint());
    EXPECT_EQ(ZPushService::SocketCount(), 0u);
    EXPECT_EQ(ZContext::OpenSockets(), 0);
}

TEST(ZeroMq, BindAndErrors) {
    ZContext context(true);
    ZPush push;
    EXPECT_EQ(push.Bind("tcp://no-such-host-name.invalid:1"), -1);
    EXPECT_NE(push.GetLastError(), 0);
    EXPECT_NE(push.GetLastErrorText(), "None");
    EXPECT_FALSE(push.IsOpen());
    EXPECT_EQ(ZContext::OpenSockets(), 0);
    std::string endpoint = "tcp://127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort());
    ASSERT_EQ(push.Bind(endpoint), 0);
    EXPECT_EQ(ZContext::OpenSockets(), 1);
    EXPECT_EQ(push.GetLastError(), 0);   // the high-water mark was set without error
    // A byte send that cannot be queued (no peer: EAGAIN) fails, clears the error and keeps
    // the socket.
    EXPECT_EQ(push.Send("abc", 3, false), -1);
    EXPECT_EQ(push.GetLastError(), 0);
    EXPECT_TRUE(push.IsOpen());
    // No caller receives on a PUSH socket: the error is recorded, the socket stays.
    EXPECT_EQ(push.Receive(10), "");
    EXPECT_NE(push.GetLastError(), 0);
    EXPECT_TRUE(push.IsOpen());
}

TEST(ZeroMq, LastContextUserKeepsContextWhileSocketOpen) {
    zeromqtest::Pull collector;
    auto context = std::make_unique<ZContext>(true);
    auto push = std::make_unique<ZPush>();
    ASSERT_EQ(push->Connect(collector.Endpoint()), 0);
    context.reset();
    EXPECT_TRUE(ZContext::Exists());
    EXPECT_EQ(push->Send(std::string("after the last user")), 0);
    std::string message;
    ASSERT_TRUE(collector.Receive(message));
    EXPECT_EQ(message, "after the last user");
    push.reset();
    // The context stays until a later user goes with no socket open.
    EXPECT_TRUE(ZContext::Exists());
    { ZContext plain; }
    EXPECT_FALSE(ZContext::Exists());
}

TEST(ZeroMq, FailedSendDropsSocketAndNextSendReconnects) {
    // Nobody pulls: the queue fills to the high-water mark and a send fails.
    std::string endpoint = "tcp://127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort());
    // The dropped sockets linger; this context is left to the end of the process.
    g_lingeringContext = new ZContext(true);
    ZPushService service;
    int sends = 0;
    while (sends < 20000) {
        service.Send(endpoint, "message " + std::to_string(sends));
        ++sends;
        if (!ZPushService::HasSocket(endpoint)) break;
    }
    EXPECT_LT(sends, 20000);
    EXPECT_GE(sends, 500);
    EXPECT_EQ(ZPushService::SocketCount(), 0u);
    service.Send(endpoint, "reconnected");
    EXPECT_TRUE(ZPushService::HasSocket(endpoint));
    service.SetLinger(endpoint, 0);
    service.Close(endpoint);
}

}  // namespace
