#pragma once
// The hotel test bed of the alert tests, with a raw client for fail points and report lookups.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbtest_util.h"
#include "testsupport/hotel_testbed.h"

namespace eastest {

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override { raw_ = std::make_unique<dbtest::RawClient>(bed.mongo().uri()); }
    void TearDown() override { raw_.reset(); }

    // The stored reports, in stored order.
    std::vector<Poco::MongoDB::Document::Ptr> Reports() { return bed.stored("reporteas"); }
    static std::string Field(const Poco::MongoDB::Document::Ptr& doc, const std::string& path) {
        return TESTSUPPORT::HotelTestbed::fieldText(doc, path);
    }

    TESTSUPPORT::HotelTestbed bed;
    std::unique_ptr<dbtest::RawClient> raw_;
};

}  // namespace eastest
