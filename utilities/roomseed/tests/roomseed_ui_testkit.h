#pragma once
// What the main dialog's tests share: the application, a hotel test bed with the name database,
// prompts answered by the test, and work items that record their calls instead of touching rooms.
#include "roomseed_dlg.h"
#include "testsupport/hotel_testbed.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ROOMSEEDTEST {

// Makes the process's QApplication once (offscreen through QT_QPA_PLATFORM).
void EnsureApplication();

class RecordingPrompts : public Prompts {
public:
    struct Box {
        std::string text;
        std::string caption;
        bool question = false;
    };
    void Notice(QWidget* owner, const QString& text, const QString& caption) override;
    bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) override;

    std::vector<Box> boxes;
    std::deque<bool> answers;  // the answers to the next questions; No when none is left
};

// Every call a recording work item sees, in order ("messages", "maidStatus(true)", ...).
class CallLog {
public:
    void add(const std::string& call);
    std::vector<std::string> calls() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The listener threads a test dialog started: the ports, and which have ended.
class ListenerLog {
public:
    void started(int32_t port);
    // signalled: the shutdown event ended the wait (not its time-out).
    void ended(int32_t port, bool signalled);
    std::vector<int32_t> ports() const;
    int running() const;
    // Listeners whose wait ended without the event.
    int timedOut() const;

private:
    mutable std::mutex mutex_;
    std::vector<int32_t> ports_;
    int running_ = 0;
    int timedOut_ = 0;
};

// Work items that only record their calls and end with `end`; the listener waits on the
// shutdown event as the real one does (at most 30 s); the service runs while `service` is true.
struct RecordingWork {
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<ListenerLog> listeners = std::make_shared<ListenerLog>();
    std::shared_ptr<bool> service = std::make_shared<bool>(true);
    std::shared_ptr<ROOMSEED::RunEnd> end = std::make_shared<ROOMSEED::RunEnd>(ROOMSEED::RunEnd::Finished);
    std::shared_ptr<ROOMSEED::CreateRoomsInput> lastRooms = std::make_shared<ROOMSEED::CreateRoomsInput>();
    std::shared_ptr<ROOMSEED::OccupancyChoices> lastChoices = std::make_shared<ROOMSEED::OccupancyChoices>();

    RoomseedWork work() const;
};

// A test bed hotel with the name database in place and a dialog on it.
class DialogFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override;
    void TearDown() override;

    // Builds and shows the dialog (after the test changed the data folder or the work items).
    void Open();

    TESTSUPPORT::HotelTestbed bed;
    RecordingPrompts prompts;
    RecordingWork recorded;
    RoomseedWork work;  // starts as recorded.work(); tests may replace items before Open
    std::unique_ptr<CroomseedDlg> dlg;
    bool nameDatabase = true;
    // Bytes written as the names database instead of a real one of one name.
    std::optional<std::string> nameDatabaseBytes;
};

}  // namespace ROOMSEEDTEST
