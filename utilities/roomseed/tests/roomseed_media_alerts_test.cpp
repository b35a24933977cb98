// Test emergency alerts on the hotel test bed: one alert on every channel, and the random alerts
// over the rooms with their progress window, their cancel and their limit of two a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "alerts.h"
#include "libhostel/msgserver.h"
#include "testsupport/hotel_testbed.h"

namespace {

using TESTSUPPORT::HotelTestbed;

// What the operation did with its progress window.
struct ProgressLog {
    std::vector<std::string> captions;
    bool shown = false;
    bool closed = false;
    int32_t range = -1;
    int steps = 0;
    int pumps = 0;
    int takes = 0;
    int cancelAtTake = 0;  // 0: never
    std::vector<std::string> statuses;

    int RoomseedAlerts() const {
        int n = 0;
        for (const std::string& s : statuses) n += s.rfind("Alert from ", 0) == 0;
        return n;
    }
};

class RecordingProgress : public ROOMSEED::Progress {
public:
    explicit RecordingProgress(ProgressLog& log) : log_(log) {}
    void Show() override { log_.shown = true; }
    void SetRange(int32_t upper) override { log_.range = upper; }
    int32_t StepIt() override { return log_.steps++; }
    void PumpMessages() override { ++log_.pumps; }
    bool TakeCancelled() override { return ++log_.takes == log_.cancelAtTake; }
    void SetStatus(const std::string& text) override { log_.statuses.push_back(text); }
    void Close() override { log_.closed = true; }

private:
    ProgressLog& log_;
};

class RecordingHost : public ROOMSEED::OperationHost {
public:
    std::unique_ptr<ROOMSEED::Progress> MakeProgress(const std::string& caption) override {
        log.captions.push_back(caption);
        return std::make_unique<RecordingProgress>(log);
    }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    bool ServiceRunning() override { return running; }
    void Report(const std::string& line) override { reports.push_back(line); }

    bool running = true;
    ProgressLog log;
    std::vector<std::string> reports;
};

class RoomseedAlerts : public ::testing::Test {
protected:
    std::vector<Poco::MongoDB::Document::Ptr> Reports(const std::string& filter = "{}") {
        return bed.stored("reporteas", filter);
    }
    static std::string Field(const Poco::MongoDB::Document::Ptr& doc, const std::string& path) {
        return HotelTestbed::fieldText(doc, path);
    }
    int SdkMessages() {
        int n = 0;
        for (const auto& r : bed.msgServer().requests()) n += r.Code() == MSGSERVER::kSdkMessage;
        return n;
    }
    // Occupied rooms 3001 .. 3000 + count of the tenant "hotel".
    void AddOccupiedRooms(int count) {
        for (int i = 1; i <= count; ++i) {
            const std::string number = std::to_string(3000 + i);
            bed.insert("mailbox", R"({"_id": ")" + number + R"(", "number": ")" + number +
                                      R"(", "type": 5, "tenantid": "hotel", "name": {"first_display": "Guest", "last_display": "N)" +
                                      number + R"("}, "room": {"occupied": true, "roomid": ")" + number + R"("}})");
        }
    }
    // The hotel's operator extension becomes the front desk's mailbox, so callouts find it.
    void OperatorAtFrontDesk() {
        bed.removeAll("tenant", R"({"_id": "hotel"})");
        bed.insert("tenant", R"({"_id": "hotel", "name": "Harbour Hotel", "pmsid": 1, "profileid": "pbx1",
                                 "omailbox": "1000", "oextension": "1000"})");
    }

    HotelTestbed bed;
};

TEST_F(RoomseedAlerts, OneAlertReachesCalloutAndVoiceMessage) {
    ROOMSEED::SendEmergencyAlert("1202", "Lind, Ada", "1000", "1000");

    const auto tasks = bed.stored("tasksrecmsgs");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(Field(tasks[0], "mailbox"), "1000");
    EXPECT_EQ(SdkMessages(), 1);

    // Nothing else has a destination: two reports, the callout's and the voice message's.
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(Field(reports[0], "result"), "4");
    EXPECT_EQ(Field(reports[1], "result"), "1");
    for (const auto& report : reports) {
        EXPECT_EQ(Field(report, "source"), "Via RoomSeed");
        EXPECT_EQ(Field(report, "caller"), "1202");
        EXPECT_EQ(Field(report, "called"), "911");
    }
    EXPECT_EQ(Field(reports[0], "mailbox"), "1202");  // the alert mailbox, found by the extension
}

TEST_F(RoomseedAlerts, UnknownCallerStillTriesEveryChannel) {
    struct Case {
        const char* operatorMailbox;
        const char* operatorExtension;
        std::size_t reports;
    };
    // The caller's mailbox does not gate the channels; the operator's destinations do.
    const Case cases[] = {{"", "", 0}, {"1000", "", 1}, {"1000", "1000", 2}, {"4444", "4444", 0}};
    for (const Case& c : cases) {
        bed.removeAll("reporteas");
        ROOMSEED::SendEmergencyAlert("5999", "Nobody", c.operatorMailbox, c.operatorExtension);
        const auto reports = Reports();
        EXPECT_EQ(reports.size(), c.reports) << c.operatorMailbox << "/" << c.operatorExtension;
        for (const auto& report : reports) EXPECT_EQ(Field(report, "mailbox"), "");
    }
}

TEST_F(RoomseedAlerts, StoppedServiceDoesNothing) {
    RecordingHost host;
    host.running = false;
    EXPECT_EQ(ROOMSEED::PostRandomAlerts(host), ROOMSEED::RunEnd::NotRun);
    EXPECT_TRUE(host.log.captions.empty());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(RoomseedAlerts, AtMostTwoAlertsARun) {
    AddOccupiedRooms(60);
    OperatorAtFrontDesk();
    int runsWithTwo = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        bed.removeAll("reporteas");
        std::srand(seed);
        RecordingHost host;
        ASSERT_EQ(ROOMSEED::PostRandomAlerts(host), ROOMSEED::RunEnd::Finished);
        const ProgressLog& log = host.log;
        ASSERT_EQ(log.captions, std::vector<std::string>{"Randomize EAS"});
        EXPECT_TRUE(log.shown);
        EXPECT_TRUE(log.closed);
        EXPECT_EQ(log.range, 64);  // the hotel's four rooms and the sixty added

        const int alerts = log.RoomseedAlerts();
        EXPECT_GE(alerts, 1) << seed;  // sixty occupied rooms: the second pass at the latest
        EXPECT_LE(alerts, 2) << seed;
        // Every alert gives the callout's and the voice message's report, nothing more.
        EXPECT_EQ(Reports().size(), static_cast<std::size_t>(2 * alerts)) << seed;
        EXPECT_EQ(Reports(R"({"result": 4})").size(), static_cast<std::size_t>(alerts)) << seed;
        if (alerts == 2) {
            ++runsWithTwo;
            // The second alert ends the run: one line per room stepped, the last an alert.
            EXPECT_EQ(static_cast<int>(log.statuses.size()), log.steps) << seed;
            EXPECT_EQ(log.statuses.back().rfind("Alert from 30", 0), 0u) << seed;
            EXPECT_LT(log.steps, 64) << seed;
        }
        for (const std::string& s : log.statuses)
            EXPECT_TRUE(s.rfind("Skipping ", 0) == 0 || s.rfind("Alert from ", 0) == 0) << s;
    }
    EXPECT_GT(runsWithTwo, 0);
}

TEST_F(RoomseedAlerts, OneOccupiedRoomGivesAtMostOneAlert) {
    int raised = 0;
    for (unsigned seed = 1; seed <= 25; ++seed) {
        std::srand(seed);
        RecordingHost host;
        ASSERT_EQ(ROOMSEED::PostRandomAlerts(host), ROOMSEED::RunEnd::Finished);
        const int alerts = host.log.RoomseedAlerts();
        EXPECT_LE(alerts, 1) << seed;
        if (alerts == 1) {
            ++raised;
            EXPECT_NE(std::find(host.log.statuses.begin(), host.log.statuses.end(), "Alert from 1202 Lind, Ada"),
                      host.log.statuses.end());
        }
        // Only the vacant rooms' lines and the occupied room's line, pass after pass.
        for (const std::string& s : host.log.statuses)
            EXPECT_TRUE(s == "Skipping 1201" || s == "Skipping 1202" || s == "Skipping 1203" || s == "Skipping 2201" ||
                        s == "Alert from 1202 Lind, Ada")
                << s;
    }
    EXPECT_GT(raised, 0);
    // The hotel's operator extension "0" has no mailbox: only voice messages went out.
    EXPECT_EQ(Reports().size(), static_cast<std::size_t>(raised));
    EXPECT_EQ(Reports(R"({"result": 1})").size(), static_cast<std::size_t>(raised));
    EXPECT_TRUE(bed.stored("tasksrecmsgs").empty());
}

TEST_F(RoomseedAlerts, ARoomNumberWithControlBytesIsShownEscaped) {
    // The room list gives the stored ids as they are.
    bed.insert("mailbox", R"({"_id": "30\u001b[2J01", "number": "3001", "type": 5, "tenantid": "hotel"})");
    std::srand(1);
    RecordingHost host;
    ASSERT_EQ(ROOMSEED::PostRandomAlerts(host), ROOMSEED::RunEnd::Finished);
    EXPECT_NE(std::find(host.log.statuses.begin(), host.log.statuses.end(), "Skipping 30\\x1B[2J01"),
              host.log.statuses.end());
    for (const std::string& s : host.log.statuses)
        for (const char c : s) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << s;
}

TEST_F(RoomseedAlerts, CancelStopsBeforeTheNextRoom) {
    AddOccupiedRooms(20);
    RecordingHost host;
    host.log.cancelAtTake = 2;
    EXPECT_EQ(ROOMSEED::PostRandomAlerts(host), ROOMSEED::RunEnd::Cancelled);
    // The first room (1201, vacant) was done, then nothing: no second pass either.
    EXPECT_EQ(host.log.statuses, std::vector<std::string>{"Skipping 1201"});
    EXPECT_EQ(host.log.steps, 2);
    EXPECT_TRUE(host.log.closed);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(RoomseedAlerts, NoRoomsNoAlert) {
    bed.removeAll("mailbox", R"({"type": 5})");
    RecordingHost host;
    EXPECT_EQ(ROOMSEED::PostRandomAlerts(host), ROOMSEED::RunEnd::Finished);
    EXPECT_EQ(host.log.range, 0);
    EXPECT_TRUE(host.log.statuses.empty());
    EXPECT_TRUE(host.log.closed);
}

}  // namespace
