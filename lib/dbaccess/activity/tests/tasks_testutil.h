#pragma once
// Shared set-up of the task and guest record tests: a stand-in server loaded with fixtures, the
// test's own kernel object folder, and readers of stored documents.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbtest_util.h"
#include "foundation/semaphore.h"
#include "platform/kernel.h"

namespace ACTIVITYTEST {

// A value as FieldOf gives it.
inline std::string Str(const std::string& text) { return "{ \"v\" : \"" + text + "\" }"; }
inline std::string Int(int value) { return "{ \"v\" : { \"$numberInt\" : \"" + std::to_string(value) + "\" } }"; }
inline std::string Bool(bool value) { return std::string("{ \"v\" : ") + (value ? "true" : "false") + " }"; }
// The text of a string member; empty when absent or of another type.
// The keys every task document starts with, in stored order.
inline const std::vector<std::string>& TaskKeys() {
    static const std::vector<std::string> keys = {"_id",     "priority",   "scheduled", "taskref",  "tasktype",
                                                  "retries", "maxretries", "mailbox",   "interval", "start",
                                                  "end",     "expire",     "created",   "data"};
    return keys;
}

// The task keys followed by a task type's own keys.
inline std::vector<std::string> TaskKeysWith(const std::vector<std::string>& more) {
    std::vector<std::string> keys = TaskKeys();
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

inline std::string TextOf(const std::string& documentJson, const std::string& path) {
    const std::string v = dbtest::FieldOf(documentJson, path);
    const std::string head = "{ \"v\" : \"";
    if (v.compare(0, head.size(), head) != 0) return std::string();
    return v.substr(head.size(), v.size() - head.size() - 3);
}

class ActivityDbTest : public dbtest::ServerTest {
protected:
    // Fixture files of fixtures/ to load.
    virtual std::vector<std::string> Fixtures() const { return {}; }

    TESTSUPPORT::MiniMongod::Options ServerOptions() const override {
        TESTSUPPORT::MiniMongod::Options o;
        for (const auto& f : Fixtures()) o.fixtures.push_back(std::string(ACTIVITY_FIXTURES) + "/" + f);
        return o;
    }
    void SetUp() override {
        dbtest::ServerTest::SetUp();
        registry_->setStandIn("KernelObjectDir", registry_->dir().file("kobj"));
    }
    // Stops the server: every later connection attempt fails.
    void ServerDown() { server_->stop(); }
};

// A named semaphore held by the test in the role of the consuming service.
class QueueSemaphore {
public:
    explicit QueueSemaphore(const std::string& name) { EXPECT_TRUE(semaphore_.Create(name)) << name; }
    // How many releases arrived since the last call (the count is taken down to 0).
    int Take() {
        int n = 0;
        while (PLATFORM::WaitForSingleObject(semaphore_.Handle(), 0) == PLATFORM::WAIT_OBJECT_0) ++n;
        return n;
    }

private:
    SEMAPHORE::Semaphore semaphore_;
};

}  // namespace ACTIVITYTEST
