/*
 * Supplies the doubles that the main dialog's tests use: prompts that log each box and answer
 * questions from a queue, locked logs of work calls and listener threads, and work items that log
 * their names and return a shared end value. Every item captures copies of RecordingWork's shared
 * pointers, so a test that changes *end or *service, or reads lastRooms and lastChoices, sees the
 * same objects the dialog's items use. DialogFixture::SetUp builds the work from the recorder; a
 * test may replace items or the database settings before Open, which writes the names database and
 * shows the dialog. TearDown destroys the dialog while the bed and prompts still exist.
 */
#include "roomseed_ui_testkit.h"

#include "foundation/semaphore.h"
#include "platform/kernel.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <QApplication>
#include <cstdio>
#include <filesystem>

#include <chrono>
#include <thread>

namespace ROOMSEEDTEST {

void EnsureApplication()
{
    // Another suite in the process may already have made the QApplication, and Qt allows only one;
    // the static argc and argv must outlive it.
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "roomseed_ui_test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // lives until the process ends
    }
}

void RecordingPrompts::Notice(QWidget*, const QString& text, const QString& caption)
{
    // A notice is logged with question false so tests can tell it from a yes/no box.
    boxes.push_back({text.toStdString(), caption.toStdString(), false});
}

bool RecordingPrompts::AskYesNo(QWidget*, const QString& text, const QString& caption)
{
    boxes.push_back({text.toStdString(), caption.toStdString(), true});
    // An empty queue answers No, so a test that queues nothing declines every question.
    if (answers.empty())
        return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void CallLog::add(const std::string& call)
{
    // calls() copies the list under the same lock, so a reader never sees the vector while an add
    // is growing it.
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
}

std::vector<std::string> CallLog::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void ListenerLog::started(int32_t port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ports_.push_back(port);
    // running_ counts listeners between started and ended; stopListeners polls it to know when to
    // stop pulsing.
    ++running_;
}

void ListenerLog::ended(int32_t, bool signalled)
{
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    // A listener that was not signalled either timed out after 30 s or could not open the event.
    timedOut_ += signalled ? 0 : 1;
}

int ListenerLog::timedOut() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return timedOut_;
}

std::vector<int32_t> ListenerLog::ports() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ports_;
}

int ListenerLog::running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

RoomseedWork RecordingWork::work() const
{
    RoomseedWork w;
    // Copying the shared pointers instead of capturing this keeps each item usable after the
    // RecordingWork is copied or destroyed, and all items share one state.
    auto log = this->log;
    auto end = this->end;
    // Each name is a string literal, so capturing its pointer stays valid for the life of the
    // item.
    auto simple = [log, end](const char* name) {
        return [log, end, name](ROOMSEED::OperationHost&) {
            log->add(name);
            // The end value is read when the item runs, so a test may change it after Open.
            return *end;
        };
    };
    w.messages = simple("messages");
    w.textMessages = simple("textMessages");
    w.inventory = simple("inventory");
    w.wakeups = simple("wakeups");
    w.checkInAll = simple("checkInAll");
    w.checkOutAll = simple("checkOutAll");
    w.cancelAllWakeups = simple("cancelAllWakeups");
    w.alerts = simple("alerts");
    w.maidStatus = [log, end](ROOMSEED::OperationHost&, bool include) {
        log->add(include ? "maidStatus(true)" : "maidStatus(false)");
        return *end;
    };
    auto lastChoices = this->lastChoices;
    w.occupancy = [log, end, lastChoices](ROOMSEED::OperationHost&, ROOMSEED::OccupancyPass pass,
                                          const ROOMSEED::OccupancyChoices& choices, const std::function<void()>& onRoom) {
        log->add(pass == ROOMSEED::OccupancyPass::Dialog ? "occupancy(dialog)" : "occupancy(automation)");
        *lastChoices = choices;
        // The dialog's own pass passes an empty callback, so it is called only when set.
        if (onRoom)
            onRoom();
        return *end;
    };
    auto lastRooms = this->lastRooms;
    w.createRooms = [log, end, lastRooms](ROOMSEED::OperationHost&, const ROOMSEED::CreateRoomsInput& input) {
        log->add("createRooms");
        *lastRooms = input;
        return *end;
    };
    auto listeners = this->listeners;
    w.listener = [listeners](int32_t port) {
        listeners->started(port);
        SEMAPHORE::EventSemaphore shutdown;
        // A failed Open and a 30 s time-out both give false and count in timedOut.
        const bool signalled = shutdown.Open("ROOMSEEDSERVER_SHUTDOWN") &&
                               PLATFORM::WaitForSingleObject(shutdown.Handle(), 30000) == PLATFORM::WAIT_OBJECT_0;
        listeners->ended(port, signalled);
    };
    // A pulse wakes only a listener that waits already: pulse until every one has ended.
    w.stopListeners = [listeners] {
        SEMAPHORE::EventSemaphore shutdown;
        if (!shutdown.Open("ROOMSEEDSERVER_SHUTDOWN"))
            return;
        // The 10 s limit keeps a listener that never wakes from hanging the test.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (listeners->running() > 0 && std::chrono::steady_clock::now() < limit) {
            PLATFORM::PulseEvent(shutdown.Handle());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    auto service = this->service;
    w.serviceRunning = [service] { return *service; };
    // No pause, so tests do not wait between a stop and a restart.
    w.restartPause = std::chrono::milliseconds(0);
    return w;
}

void DialogFixture::SetUp()
{
    work = recorded.work();
}

void DialogFixture::Open()
{
    // Explicit bytes win over the generated database, so a test can write a file that is not a
    // valid database.
    if (nameDatabase && nameDatabaseBytes) {
        bed.data().write("DATABASE/guestgen.sdb", *nameDatabaseBytes);
    } else if (nameDatabase) {
        // A names database of one first and one last name.
        using namespace Poco::Data::Keywords;
        Poco::Data::SQLite::Connector::registerConnector();
        const std::string path = bed.dataFile("DATABASE/guestgen.sdb");
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Any earlier file is removed first, or CREATE TABLE would fail on an existing table.
        std::remove(path.c_str());
        Poco::Data::Session s(Poco::Data::SQLite::Connector::KEY, path);
        s << "CREATE TABLE first_names (name TEXT)", now;
        s << "INSERT INTO first_names (rowid, name) VALUES (1, 'Ada')", now;
        s << "CREATE TABLE last_names (name TEXT)", now;
        s << "INSERT INTO last_names (rowid, name) VALUES (1, 'Lovelace')", now;
    }
    // The dialog takes the work as it stands now, so a test must replace items before calling
    // Open.
    dlg = std::make_unique<CroomseedDlg>(&prompts, work);
    dlg->show();
}

void DialogFixture::TearDown()
{
    // The dialog holds a pointer to prompts, so it goes before the fixture's members are
    // destroyed.
    dlg.reset();
}

}  // namespace ROOMSEEDTEST
