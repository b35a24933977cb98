// Activity reports: the exact texts and JSON, and the sender against a real PULL socket bound
// to a free port named by the [Stand-in] ActivityEndpoint setting. Runs with TZ=UTC.
#include "foundation/activity.h"

#include <Poco/Event.h>
#include <Poco/Runnable.h>
#include <Poco/ThreadPool.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zeromq.h"
#include "testsupport/registry_fixture.h"
#include "tracelog_driver.h"
#include "zeromq_pull.h"

namespace {

using PLUTIL::ActivityBase;
using PLUTIL::ActivityDisplay;
using PLUTIL::ActivityEvent;
using PLUTIL::ActivityTime;

PLATFORM::SYSTEMTIME Fixed() {
    PLATFORM::SYSTEMTIME t;
    t.wYear = 2024, t.wMonth = 1, t.wDay = 15, t.wHour = 10, t.wMinute = 0, t.wSecond = 5, t.wMilliseconds = 7;
    return t;
}

// 2024-01-15 10:00:05 UTC
constexpr int64_t kFixedMillis = 1705312805007LL;

TEST(ActivityText, DisplayNames) {
    const std::pair<int32_t, const char*> cases[] = {
        {1077, "ROOMSEED"}, {1061, "Interface"}, {1003, "IPOffice EAS"}, {1150, "Hostel 50"},
        {1100, "Hostel 0"}, {1250, "PMSLink 50"}, {1350, "1350"},         {999, "999"},
        {-1, "-1"},         {0, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(PLUTIL::ModuleDisplayName(c.first), c.second) << c.first;
}

TEST(ActivityText, Times) {
    ActivityTime utc = ActivityTime::From(Fixed(), 0);
    EXPECT_EQ(utc.date, "2024/01/15");
    EXPECT_EQ(utc.time, "10:00:05");
    EXPECT_EQ(utc.timestamp, "2024-01-15T10:00:05Z");
    EXPECT_EQ(ActivityTime::From(Fixed(), 60).timestamp, "2024-01-15T10:00:05+01:00");
    EXPECT_EQ(ActivityTime::From(Fixed(), -330).timestamp, "2024-01-15T10:00:05-05:30");
}

const char kTail[] =
    ",\"service_id\":1077,\"service_name\":\"ROOMSEED\",\"time\":\"10:00:05\","
    "\"timestamp\":\"2024-01-15T10:00:05Z\"}";

TEST(ActivityText, ReportJson) {
    ActivityTime time = ActivityTime::From(Fixed(), 0);
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"x", "\"x\""},
        {"{\"b\":\"c/d\",\"a\":1}", "{\"a\":1,\"b\":\"c\\/d\"}"},   // embedded, keys sorted
        {"{not json", "\"{not json\""},
        {"{\"a\":1} trailing", "\"{\\\"a\\\":1} trailing\""},
        {"say \"hi\"\r\n", "\"say \\\"hi\\\"\\r\\n\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        std::string expected = std::string("01~001077~ {\"category\":3,\"date\":\"2024\\/01\\/15\",\"event\":9,\"message\":") +
                               c.message + kTail;
        EXPECT_EQ(PLUTIL::BuildActivityReport(1, 1077, 3, 9, "ROOMSEED", c.text, nullptr, time), expected) << c.text;
    }
    PLUTIL::ActivityValues values{{"room", Poco::Dynamic::Var(std::string("101"))},
                                  {"count", Poco::Dynamic::Var(2)}};
    EXPECT_EQ(PLUTIL::BuildActivityReport(0, 1077, 0, 0, "ROOMSEED", "ignored", &values, time),
              std::string("00~001077~ {\"category\":0,\"date\":\"2024\\/01\\/15\",\"event\":0,"
                          "\"message\":{\"count\":2,\"room\":\"101\"}") +
                  kTail);
}

TEST(ActivityText, FallbackEscapesTexts) {
    ActivityTime time = ActivityTime::From(Fixed(), 0);
    EXPECT_EQ(PLUTIL::BuildActivityFallback(1, 1077, 3, 9, "ROOM\"SEED", "a\"b\\c/d\n", time),
              "01~001077~ { \"product_id\":1,\"service_id\":1077,\"type\":9,\"service_id\":1077,\"code\":3,"
              "\"date\":\"2024\\/01\\/15\",\"time\":\"10:00:05\",\"timestamp\":\"2024-01-15T10:00:05Z\","
              "\"service_name\":\"ROOM\\\"SEED\",\"message\":\"a\\\"b\\\\c\\/d\\n\"}");
}

TEST(ActivityPool, NoFreeThreadStaysInsidePost) {
    // Every thread of the default pool is busy: starting the sender fails, and that failure
    // must not leave the constructor of an event.
    struct Blocker : Poco::Runnable {
        Poco::Event release;
        void run() override { release.wait(); }
    };
    Poco::ThreadPool& pool = Poco::ThreadPool::defaultPool();
    std::vector<std::unique_ptr<Blocker>> blockers;
    while (pool.available() > 0) {
        blockers.push_back(std::make_unique<Blocker>());
        pool.start(*blockers.back());
    }
    EXPECT_NO_THROW({ ActivityEvent event(1077, 9, "x"); });
    EXPECT_FALSE(ActivityBase::SenderRunning());
    for (auto& blocker : blockers) blocker->release.set();
    pool.joinAll();
}

TEST(ActivityExit, SenderRunningAtExitEndsBeforeTheQueueGoes) {
    // The sender's host lives to the end of a process whose first foundation call started it:
    // at exit the sender must be stopped while the activity queue still exists.
    tracelogtest::DataFolder folder;
    tracelogtest::Child child(ACTIVITY_CHILD);
    EXPECT_EQ(child.Reply(), "ok 1");
    EXPECT_EQ(child.Wait(), 0);
}

// A collector on a free port, the process's ZeroMQ context, and the clock fixed.
class ActivitySender : public ::testing::Test {
protected:
    void SetUp() override {
        registry_ = std::make_unique<TESTSUPPORT::TempRegistry>();
        registry_->setStandIn("ActivityEndpoint", collector_.Endpoint());
        registry_->setStandIn("KernelObjectDir", registry_->dir().path() + "/kobj");
        PLATFORM::SetTestClock([] { return kFixedMillis; });
        context_ = std::make_unique<PLUTIL::ZEROMQ::ZContext>(true);
    }

    void TearDown() override {
        host_.reset();
        EXPECT_FALSE(ActivityBase::SenderRunning());
        // The sender closed its endpoint: the context can go.
        context_.reset();
        PLATFORM::SetTestClock(nullptr);
        registry_.reset();
    }

    // A display of service -1 hosts the sender, as the activity thread does.
    void StartHost() {
        host_ = std::make_unique<ActivityDisplay>(-1);
        host_->Start();
        ASSERT_TRUE(WaitFor([] { return ActivityBase::SenderRunning(); }));
    }

    template <typename Condition>
    static bool WaitFor(Condition done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::string Next() {
        std::string message;
        EXPECT_TRUE(collector_.Receive(message));
        return message;
    }

    bool Nothing(int ms = 300) {
        std::string message;
        return !collector_.Receive(message, ms);
    }

    zeromqtest::Pull collector_;
    std::unique_ptr<TESTSUPPORT::TempRegistry> registry_;
    std::unique_ptr<PLUTIL::ZEROMQ::ZContext> context_;
    std::unique_ptr<ActivityDisplay> host_;
};

TEST_F(ActivitySender, EventReachesTheCollector) {
    StartHost();
    { ActivityEvent event(1077, 9, "x"); }
    EXPECT_EQ(Next(), std::string("01~001077~ {\"category\":3,\"date\":\"2024\\/01\\/15\",\"event\":9,\"message\":\"x\"") +
                          kTail);
}

TEST_F(ActivitySender, WithoutSenderTheFirstPostStartsOne) {
    auto event = std::make_unique<ActivityEvent>(1077, 9, "x");
    ASSERT_TRUE(WaitFor([] { return ActivityBase::SenderRunning(); }));
    EXPECT_TRUE(Nothing());   // that report was not queued
    // The event hosts the sender now: a further report goes out.
    event->PostEvent(3, 10, "second");
    std::string message = Next();
    EXPECT_EQ(message.compare(0, 11, "01~001077~ "), 0);
    EXPECT_NE(message.find("\"event\":10,\"message\":\"second\""), std::string::npos) << message;
    // Destroying the host wakes its sender at once instead of sitting out the one-second pop.
    auto start = std::chrono::steady_clock::now();
    event.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_FALSE(ActivityBase::SenderRunning());
}

TEST_F(ActivitySender, DisplaysAndDroppedServiceIds) {
    StartHost();
    ActivityDisplay hidden(-1);
    hidden.Idle();
    ActivityDisplay zero(0);
    zero.Shutdown();
    EXPECT_TRUE(Nothing());
    {
        ActivityDisplay display(1077);
        display.Idle();
        display.Show("Calling room 101");
        display.Clear();
        display.SetBusy(true);   // shows "Idle" when it goes
    }
    const char* texts[] = {"Idle", "Calling room 101", "", "Idle"};
    for (const char* text : texts) {
        EXPECT_EQ(Next(), std::string("00~001077~ {\"category\":0,\"date\":\"2024\\/01\\/15\",\"event\":0,\"message\":\"") +
                              text + "\"" + kTail);
    }
}

TEST_F(ActivitySender, CollectedValues) {
    StartHost();
    ActivityEvent event(1077, 9, "created");
    EXPECT_NE(Next().find("\"message\":\"created\""), std::string::npos);
    event.Set("room", std::string("101"));
    event.Set("room", std::string("102"));   // the first value stays
    event.Set("vip", true);
    event.Event(2, 6, "checked in");
    std::string display = Next();
    std::string report = Next();
    EXPECT_EQ(display.compare(0, 11, "00~001077~ "), 0);
    EXPECT_NE(display.find("\"category\":2,"), std::string::npos) << display;
    EXPECT_NE(display.find("\"event\":6,\"message\":\"checked in\""), std::string::npos) << display;
    EXPECT_EQ(report.compare(0, 11, "01~001077~ "), 0);
    EXPECT_NE(report.find("\"message\":{\"room\":\"101\",\"vip\":true}"), std::string::npos) << report;
    // The values were cleared: the next event carries its text.
    event.PostEvent(3, 7, "after");
    EXPECT_NE(Next().find("\"event\":7,\"message\":\"after\""), std::string::npos);
}

}  // namespace
