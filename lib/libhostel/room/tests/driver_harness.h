#pragma once
// The room and driver tests' ground: a data folder, registry, kernel object folder and trace
// folder of the test's own, the database stand-in loaded with the room fixtures, and a harness
// that runs hospitality requests through a PBX link driver and reads back the tasks it wrote.
//
// A driver test is a table of cases, request tags in and task documents out:
//
//   const std::vector<DriverCase> cases = {
//       {"dnd on", MSG_UPDATE, {{TAG_DND, "1"}}, {"action=1 dnd=1"}},
//   };
//   for (const auto& c : cases) RunCase(driver, c);
//
// A task is written as "action=N key=value ..." with the PBX link fields it carries ("amount",
// "block", "data", "did", "dnd", "group", "mwi", "tomailbox"); "mailbox", "taskref" and
// "priority" appear only when they differ from the case's room, the case's profile and 20.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Poco/MongoDB/Document.h>

#include "dbaccess/mongodbaccess.h"
#include "foundation/semaphore.h"
#include "foundation/tagmessage.h"
#include "foundation/tracelog.h"
#include "libhostel/pbxlinkbase.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/minimongod_fixture.h"
#include "testsupport/msgserver_peer.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"

namespace ROOMTEST {

// A document from relaxed Extended JSON.
Poco::MongoDB::Document::Ptr Doc(const std::string& json);

// The database stand-in with the room fixtures, and the folders of the test's own.
class RoomDb : public ::testing::Test {
protected:
    static constexpr int32_t kLogId = 1101;

    TESTSUPPORT::TempRegistry registry;
    TESTSUPPORT::TempDir data{"roomdata"};
    std::unique_ptr<TESTSUPPORT::MiniMongod> server;
    // Set before SetUp: the stand-in logs every request (for CommandsOf).
    bool logRequests = false;

    void SetUp() override;
    void TearDown() override;

    // Stored documents matching the filter (JSON), in stored order.
    std::vector<Poco::MongoDB::Document::Ptr> Stored(const std::string& collection, const std::string& filter = "{}");
    Poco::MongoDB::Document::Ptr StoredMailbox(const std::string& number);
    void Insert(const std::string& collection, const std::string& json);
    void DeleteAll(const std::string& collection);
    // Deletes the stored documents matching the filter (JSON).
    void Delete(const std::string& collection, const std::string& filter);
    // Replaces the stored document with that "_id".
    void Replace(const std::string& collection, const std::string& id, const std::string& json);
    // A group mailbox (type 6) of tenant "t1"; extra: more fields, as JSON text opening with ", ".
    void GroupMailbox(const std::string& number, const std::string& extra = std::string());
    // A stored group of rooms (type 6) listing the rooms in that order.
    void Group(const std::string& id, const std::vector<std::string>& rooms);
    // The definitions of the stored group's members, in order.
    std::vector<std::string> Members(const std::string& id);
    // Expects the group mailbox free in the pool as a test laid it: named "Group <number>" without
    // a lower-case name or a time of assignment, in the directory, of tenant t1, its group listing
    // no room.
    void ExpectFreeAsLaid(const std::string& number);
    // A text field at a dotted path of a stored document ("room.restrict"); "<missing>" when absent.
    static std::string FieldText(const Poco::MongoDB::Document::Ptr& doc, const std::string& path);
    // The trace lines written so far, waiting up to 5 s for one holding the text.
    std::string TraceWith(const std::string& text);
    // True when a trace line holds the text (waiting up to 5 s for it).
    bool Traced(const std::string& text);
    // The trace lines written so far, after the log thread wrote everything queued.
    std::string TraceNow();

    // The stand-in's fail point over every command the records send (the shared injector, made
    // on first use).
    TESTSUPPORT::FaultInjector& Faults();

    // The database commands the operation sends that the fail point counts, in order, as
    // "<command> <namespace>" ("find corvel.profile"); needs logRequests.
    std::vector<std::string> CommandsOf(const std::function<void()>& operation);
    // Runs the operation with its n-th command (counted from 1) failing with a server error.
    void FailingCommand(int64_t n, const std::function<void()>& operation);

    // One run of a fault sweep: the command that fails, counted from 1 (-1: none), and whether
    // the connection is closed from it on (else that one command gets a server error), and how
    // many commands the fault-free run made.
    struct Fault {
        int64_t command = -1;
        bool closed = false;
        int64_t of = 0;
        std::string Name() const;
    };
    // How many runs of a sweep fail with a server error and how many on a closed connection, taken
    // evenly spread over the operation's commands with the first and the last (SampleEvenly); a
    // single run takes the middle command. A run on a closed connection costs the client's
    // half-second wait before it reconnects.
    struct FaultRuns {
        int64_t errors = INT64_MAX;
        int64_t closed = 3;
    };
    // Runs the operation fault-free, then with each sampled command failing once with a server
    // error, then with the connection closed from each sampled command on. prepare sets the same
    // ground before every run; check runs after it with the fail point off. An operation without
    // database commands is run once.
    void SweepFaults(const std::function<void()>& prepare, const std::function<void()>& operation,
                     const std::function<void(const Fault&)>& check, const FaultRuns& runs);

private:
    DBACCESS::MongoConnection& Raw();
    std::unique_ptr<DBACCESS::MongoConnection> raw_;
    std::unique_ptr<TESTSUPPORT::FaultInjector> faults_;
};

// The room tests' ground with a message-server peer of the test's own and a default trace module:
// the ground of the group operations.
class RoomPeerDb : public RoomDb {
protected:
    TESTSUPPORT::MsgServerPeer peer;

    void SetUp() override {
        RoomDb::SetUp();
        peer.pointRegistry(registry);
        if (PLUTIL::LogsControl::DefaultModule() == 0) PLUTIL::LogsControl::SetDefaultModule(kLogId);
    }
};

// A request tag given as text.
struct TagText {
    int32_t tag;
    std::string value;
};

// Message types of the cases beside the ones of the drivers' header.
constexpr int32_t MSG_UPDATE = 2010;

struct DriverCase {
    const char* name;
    int32_t messageType;  // 2001 checkIn, 2002 checkOut, 2016 move, anything else update
    std::vector<TagText> tags;
    std::vector<std::string> tasks;  // expected, in order
    bool result = true;
};

// A PBX link queue's semaphore, held by the test as the PBX link service would.
struct QueueSemaphore {
    std::string profileId;
    SEMAPHORE::Semaphore semaphore;
};

class DriverHarness : public RoomDb {
protected:
    // The room and profile of a case unless its tags name others.
    std::string room = "7101";
    std::string profile = "p1";

    void SetUp() override;

    // The request of a case: its type and tags, with 4046 = room and 4123 = profile added unless
    // the tags hold them.
    PLUTIL::TagMessage Request(int32_t messageType, const std::vector<TagText>& tags) const;
    // Runs a request through the driver as GuestRoom::pbxSendRequest does.
    static bool Run(PELMORA::HOSTEL::PBXLinkBase& driver, const PLUTIL::TagMessage& request);
    // Runs one case on an empty task queue and checks its result and tasks.
    void RunCase(PELMORA::HOSTEL::PBXLinkBase& driver, const DriverCase& c);
    // RunCase, then every profile's queue must have been released exactly once per task written
    // for that profile (the task's "taskref=", else the case's profile) and never otherwise.
    void RunChecked(PELMORA::HOSTEL::PBXLinkBase& driver, const DriverCase& c);
    // RunChecked for each case in turn.
    void RunCases(PELMORA::HOSTEL::PBXLinkBase& driver, const std::vector<DriverCase>& cases);

    // The tasks written so far, as texts.
    std::vector<std::string> Tasks();
    // Empties the task collection and the signal count.
    void ClearTasks();
    // Wake-up signals given to the profile's queue so far (taken from the semaphore).
    int Signals(const std::string& profileId);
    // "CRL" of the phone state file for the extension; "<none>" when it has no section.
    std::string PhoneState(const std::string& extension) const;

private:
    std::string TaskText(Poco::MongoDB::Document& task) const;
    // The profile a task text names: its "taskref=", else the case's profile.
    std::string TaskProfile(const std::string& task) const;
    std::vector<std::unique_ptr<QueueSemaphore>> semaphores_;
};

}  // namespace ROOMTEST
