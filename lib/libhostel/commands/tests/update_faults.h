#pragma once
// Fails chosen "update" commands of a command's run: a fault-free run from a saved start counts
// them, then every faulted run starts again from there.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "dbaccess/mongodbaccess.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/hotel_testbed.h"

namespace COMMANDTEST {

class UpdateFaults {
public:
    // Saves the database as it is now: the start of every run.
    explicit UpdateFaults(const std::string& address)
        : address_(address), start_(TESTSUPPORT::DatabaseSnapshot::Take(address)), raw_(address) {}

    // The "update" commands of a fault-free run, the database put back afterwards.
    int64_t count(const std::function<void()>& run) {
        configure(R"({"skip": 1000000000})");
        run();
        const int64_t total = off();
        start_.restore(address_);
        return total;
    }
    // From the saved start, lets n-1 updates through and fails the next times ones.
    void fail(int64_t n, int times) {
        start_.restore(address_);
        configure(R"({"skip": )" + std::to_string(n - 1) + R"(, "times": )" + std::to_string(times) + "}");
    }
    // The n-th update failing once (its retry stores the step) and then twice running (not
    // stored), each from the saved start; check is told which after each run.
    void onceThenTwice(int64_t n, const std::function<void()>& run, const std::function<void(bool stored)>& check) {
        for (const int times : {1, 2}) {
            SCOPED_TRACE(std::to_string(times) + " failures");
            fail(n, times);
            run();
            off();
            check(times == 1);
        }
    }
    int64_t off() {
        Poco::MongoDB::Document::Ptr reply = raw_.Command(
            "admin", *TESTSUPPORT::HotelTestbed::document(R"({"configureFailPoint": "failCommand", "mode": "off"})"));
        return reply->exists("count") ? reply->getInteger("count") : 0;
    }

private:
    void configure(const std::string& mode) {
        raw_.Command("admin", *TESTSUPPORT::HotelTestbed::document(
                                  R"({"configureFailPoint": "failCommand", "mode": )" + mode +
                                  R"(, "data": {"failCommands": ["update"], "errorCode": 2}})"));
    }

    std::string address_;
    TESTSUPPORT::DatabaseSnapshot start_;
    DBACCESS::MongoConnection raw_;
};

}  // namespace COMMANDTEST
