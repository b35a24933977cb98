/*
 * Test fixtures for the room code. RoomDb gives each test a data folder, trace logs and a
 * MiniMongod loaded from room_fixtures.json, reads and writes documents of the "corvel" database
 * directly, and injects faults by command count. DriverHarness adds the PBX link queue semaphores,
 * builds tagged requests, dispatches them to a driver and compares the stored taskspbxlink
 * documents and the semaphore signals with each case. SetUp must run before any other member; Raw
 * and Faults connect lazily, and TearDown drops both before the server.
 */
#include "driver_harness.h"

#include <sys/stat.h>

#include <bson/bson.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>

#include <Poco/MongoDB/Element.h>

#include "dbaccess/bsonconvert.h"
#include "testsupport/doc_json.h"
#include "dbaccess/pbxlinkrequest.h"
#include "dbaccess/plgroup.h"
#include "foundation/helpers.h"
#include "foundation/semaphore.h"
#include "foundation/tracelog.h"
#include "platform/kernel.h"
#include "libhostel/phonecos.h"
#include "platform/profile.h"
#include "testsupport/doc_fields.h"
#include "testsupport/trace_files.h"

namespace ROOMTEST {

using PELMORA::HOSTEL::PBXLinkBase;

Poco::MongoDB::Document::Ptr Doc(const std::string& json) {
    return TESTSUPPORT::DocFromJson(json);
}


// --- RoomDb ----------------------------------------------------------------------------------

void RoomDb::SetUp() {
    registry.setDataLocation(data.path());
    registry.setStandIn("KernelObjectDir", data.file("kobj"));
    // mkdir must return 0: a folder that already exists fails the test at once, so each test needs
    // a fresh data path.
    ASSERT_EQ(::mkdir(data.file("TRACELOGS").c_str(), 0770), 0);
    ASSERT_EQ(::mkdir(data.file("DATABASE").c_str(), 0770), 0);
    TESTSUPPORT::MiniMongod::Options o;
    o.fixtures = {std::string(CORVEL_SOURCE_DIR) + "/lib/libhostel/room/tests/room_fixtures.json"};
    o.logRequests = logRequests;
    server = std::make_unique<TESTSUPPORT::MiniMongod>(o);
    PLUTIL::Logs().ReopenFiles();  // a trace file of an earlier test reopens in this data folder
    PLUTIL::Logs().OpenLog(false, static_cast<uint32_t>(kLogId), "ROOMTEST");
}

void RoomDb::TearDown() {
    // The connections to the server go before the server itself.
    faults_.reset();
    raw_.reset();
    server.reset();
}

DBACCESS::MongoConnection& RoomDb::Raw() {
    // Made on first use and reused until TearDown.
    if (!raw_) raw_ = std::make_unique<DBACCESS::MongoConnection>(server->address());
    return *raw_;
}

std::vector<Poco::MongoDB::Document::Ptr> RoomDb::Stored(const std::string& collection, const std::string& filter) {
    std::vector<Poco::MongoDB::Document::Ptr> docs;
    // Every match is appended in the order the server returns it.
    Raw().Find("corvel", collection, *Doc(filter), DBACCESS::FindOptions(),
               [&](const Poco::MongoDB::Document::Ptr& d) { docs.push_back(d); });
    return docs;
}

Poco::MongoDB::Document::Ptr RoomDb::StoredMailbox(const std::string& number) {
    auto docs = Stored("mailbox", "{\"_id\": \"" + number + "\"}");
    // A null pointer when no document with that _id is stored.
    return docs.empty() ? Poco::MongoDB::Document::Ptr() : docs.front();
}

void RoomDb::Insert(const std::string& collection, const std::string& json) {
    const DBACCESS::WriteResult r = Raw().Insert("corvel", collection, *Doc(json));
    ASSERT_TRUE(r.error.empty()) << r.error;
}

void RoomDb::DeleteAll(const std::string& collection) { Delete(collection, "{}"); }

void RoomDb::Delete(const std::string& collection, const std::string& filter) {
    Raw().Delete("corvel", collection, *Doc(filter));
}

void RoomDb::Replace(const std::string& collection, const std::string& id, const std::string& json) {
    // A delete, then an insert: between the two the document is absent.
    Raw().Delete("corvel", collection, *Doc("{\"_id\": \"" + id + "\"}"));
    Insert(collection, json);
}

void RoomDb::GroupMailbox(const std::string& number, const std::string& extra) {
    // extra is pasted right after the tenant field, so it is empty or starts with a comma: number
    // "500" with extra `, "x": 1` gives {"_id": "500", "type": 6, "tenantid": "t1", "x": 1}.
    Insert("mailbox", R"({"_id": ")" + number + R"(", "type": 6, "tenantid": "t1")" + extra + "}");
}

void RoomDb::Group(const std::string& id, const std::vector<std::string>& rooms) {
    std::string members;
    for (const auto& r : rooms)
        members += (members.empty() ? "" : ", ") + std::string(R"({"definition": ")") + r + R"(", "type": 0})";
    Insert("group", R"({"_id": ")" + id + R"(", "type": 6, "members": [)" + members + "]}");
}

std::vector<std::string> RoomDb::Members(const std::string& id) {
    std::vector<std::string> rooms;
    // Built through DBACCESS::PLGroup with the id, not from the raw collection.
    for (const auto& m : DBACCESS::PLGroup(id).members) rooms.push_back(m.definition.value);
    return rooms;
}

void RoomDb::ExpectFreeAsLaid(const std::string& number) {
    // Checks that a pool mailbox is back as the fixtures laid it: the "Group <number>" name, no
    // lc_first or last_assigned, listed in the directory, tenant t1 and no members.
    SCOPED_TRACE("pool mailbox " + number);
    const auto back = StoredMailbox(number);
    EXPECT_EQ(FieldText(back, "name.first_display"), "Group " + number);
    EXPECT_EQ(FieldText(back, "name.lc_first"), "<missing>");
    EXPECT_EQ(FieldText(back, "last_assigned"), "<missing>");
    EXPECT_EQ(FieldText(back, "directory"), "true");
    EXPECT_EQ(FieldText(back, "tenantid"), "t1");
    EXPECT_EQ(Members(number), std::vector<std::string>{});
}

std::string RoomDb::FieldText(const Poco::MongoDB::Document::Ptr& doc, const std::string& path) {
    return TESTSUPPORT::FieldText(doc, path);
}

std::string RoomDb::TraceWith(const std::string& text) { return TESTSUPPORT::WaitForTrace(data.path(), text); }

// Waits for the text in the trace files of the data folder, then searches what came back.
bool RoomDb::Traced(const std::string& text) { return TraceWith(text).find(text) != std::string::npos; }

std::string RoomDb::TraceNow() {
    // A marker line of our own: once it is in the file, every earlier line is too.
    static int marker = 0;
    // The counter is static, so markers stay distinct across every test of the process.
    const std::string text = "trace marker " + std::to_string(++marker);
    TraceLog(kLogId, 1, text);
    return TESTSUPPORT::WaitForTrace(data.path(), text);
}

TESTSUPPORT::FaultInjector& RoomDb::Faults() {
    if (!faults_) faults_ = std::make_unique<TESTSUPPORT::FaultInjector>(server->address());
    return *faults_;
}

std::vector<std::string> RoomDb::CommandsOf(const std::function<void()>& operation) {
    // Only request lines written after this offset belong to the operation.
    const std::size_t from = server->output().size();
    Faults().startCounting();
    operation();
    const int64_t count = Faults().stopCounting();
    // Each request's line is written before its reply goes out: every one is there now.
    const std::vector<std::string> commands =
        TESTSUPPORT::FaultInjector::CountedCommands(server->output().substr(from));
    // Two independent counts of the same requests; a mismatch means one of them missed commands.
    EXPECT_EQ(static_cast<int64_t>(commands.size()), count) << "the request log and the fail point disagree";
    return commands;
}

void RoomDb::FailingCommand(int64_t n, const std::function<void()>& operation) {
    // Fails only command n with a server error; the operation must not throw, and the fault is
    // turned off so later requests succeed.
    Faults().arm(TESTSUPPORT::FaultKind::ServerError, n);
    EXPECT_NO_THROW(operation());
    Faults().off();
}

std::string RoomDb::Fault::Name() const {
    if (command < 0) return "no fault";
    // Command 3 with closed set gives "connection closed from command 3"; a negative command gives
    // "no fault".
    return (closed ? "connection closed from command " : "server error at command ") + std::to_string(command);
}

void RoomDb::SweepFaults(const std::function<void()>& prepare, const std::function<void()>& operation,
                         const std::function<void(const Fault&)>& check, const FaultRuns& runs) {
    // A first run without faults counts the operation's database commands and is checked as the
    // fault-free case.
    prepare();
    Faults().startCounting();
    operation();
    const int64_t count = Faults().stopCounting();
    check(Fault());
    if (count == 0) return;  // no database work: nothing can fail
    for (bool closed : {false, true}) {
        const int64_t most = closed ? runs.closed : runs.errors;
        std::vector<int64_t> commands;
        // One run picks the middle command: with 7 commands, 1 + 7 / 2 = 4.
        if (most == 1) commands = {1 + count / 2};
        if (most > 1) commands = TESTSUPPORT::SampleEvenly(count, most);
        for (int64_t command : commands) {
            Fault fault;
            fault.command = command;
            fault.closed = closed;
            fault.of = count;
            SCOPED_TRACE(fault.Name() + " of " + std::to_string(count));
            // Prepared again for every run, so each fault starts from the same stored state.
            prepare();
            Faults().arm(closed ? TESTSUPPORT::FaultKind::CloseConnection : TESTSUPPORT::FaultKind::ServerError,
                         command);
            EXPECT_NO_THROW(operation());
            Faults().off();
            check(fault);
        }
    }
}

// --- DriverHarness ---------------------------------------------------------------------------

void DriverHarness::SetUp() {
    RoomDb::SetUp();
    // The PBX link service's queues: the writes release them.
    for (const char* p : {"p1", "p2", "pacm", "pmitel"}) {
        auto q = std::make_unique<QueueSemaphore>();
        q->profileId = p;
        ASSERT_TRUE(q->semaphore.Create(DBACCESS::PBXLinkSemaphoreName(p))) << p;
        semaphores_.push_back(std::move(q));
    }
}

PLUTIL::TagMessage DriverHarness::Request(int32_t messageType, const std::vector<TagText>& tags) const {
    PLUTIL::TagMessage request(messageType);
    bool hasRoom = false;
    bool hasProfile = false;
    for (const TagText& t : tags) {
        request.SetString(t.tag, t.value);
        hasRoom = hasRoom || t.tag == PELMORA::HOSTEL::TAG_ROOM;
        hasProfile = hasProfile || t.tag == PELMORA::HOSTEL::TAG_PROFILE_ID;
    }
    // The harness room and profile are added only when the case's tags do not give their own.
    if (!hasRoom) request.SetString(PELMORA::HOSTEL::TAG_ROOM, room);
    if (!hasProfile) request.SetString(PELMORA::HOSTEL::TAG_PROFILE_ID, profile);
    return request;
}

bool DriverHarness::Run(PBXLinkBase& driver, const PLUTIL::TagMessage& request) {
    switch (request.GetMessageType()) {
        case PELMORA::HOSTEL::MSG_CHECK_IN: return driver.checkIn(request);
        case PELMORA::HOSTEL::MSG_CHECK_OUT: return driver.checkOut(request);
        case PELMORA::HOSTEL::MSG_MOVE: return driver.move(request);
        // Every message type other than check-in, check-out and move goes to update.
        default: return driver.update(request);
    }
}

void DriverHarness::RunCase(PBXLinkBase& driver, const DriverCase& c) {
    SCOPED_TRACE(c.name);
    ClearTasks();
    EXPECT_EQ(Run(driver, Request(c.messageType, c.tags)), c.result);
    EXPECT_EQ(Tasks(), c.tasks);
}

void DriverHarness::RunChecked(PBXLinkBase& driver, const DriverCase& c) {
    RunCase(driver, c);
    std::map<std::string, int> written;
    // Tasks are counted per profile from their taskref, those without one under the harness
    // profile; each queue must be signalled once per task written for it.
    for (const std::string& task : c.tasks) ++written[TaskProfile(task)];
    for (const auto& q : semaphores_) {
        SCOPED_TRACE(std::string(c.name) + ": queue " + q->profileId);
        EXPECT_EQ(Signals(q->profileId), written[q->profileId]);
    }
}

void DriverHarness::RunCases(PBXLinkBase& driver, const std::vector<DriverCase>& cases) {
    for (const DriverCase& c : cases) RunChecked(driver, c);
}

std::string DriverHarness::TaskProfile(const std::string& task) const {
    const std::string key = " taskref=";
    const std::size_t at = task.find(key);
    if (at == std::string::npos) return profile;
    const std::size_t from = at + key.size();
    // For "action=x taskref=p2 priority=5" this yields "p2"; a taskref at the end makes find
    // return npos, and the substring then runs to the end.
    return task.substr(from, task.find(' ', from) - from);
}

std::string DriverHarness::TaskText(Poco::MongoDB::Document& task) const {
    std::ostringstream out;
    // An absent key reads as empty text.
    auto text = [&](const std::string& key) { return task.exists(key) ? TESTSUPPORT::ElementText(task.get(key)) : std::string(); };
    out << "action=" << (task.exists("action") ? text("action") : "<none>");
    // A fixed key order keeps the text of equal tasks identical.
    for (const char* key : {"amount", "block", "data", "did", "dnd", "group", "mwi", "tomailbox"}) {
        if (!task.exists(key)) continue;
        const std::string v = text(key);
        if (std::string(key) == "data" && v.empty()) continue;  // a shared task field, always written
        out << ' ' << key << '=' << v;
    }
    // Fields at the harness defaults (its room and profile, priority 20, version 100) are left
    // out, so expected strings name only what differs.
    if (text("mailbox") != room) out << " mailbox=" << text("mailbox");
    if (text("taskref") != profile) out << " taskref=" << text("taskref");
    if (text("priority") != "20") out << " priority=" << text("priority");
    if (text("version") != "100") out << " version=" << text("version");
    return out.str();
}

std::vector<std::string> DriverHarness::Tasks() {
    std::vector<std::string> out;
    for (auto d : Stored("taskspbxlink")) out.push_back(TaskText(*d));
    return out;
}

void DriverHarness::ClearTasks() {
    DeleteAll("taskspbxlink");
    // Drains every queue, so signals from earlier writes are not counted for this case.
    for (const auto& q : semaphores_) Signals(q->profileId);
}

int DriverHarness::Signals(const std::string& profileId) {
    for (const auto& q : semaphores_) {
        if (q->profileId != profileId) continue;
        int n = 0;
        while (PLATFORM::WaitForSingleObject(q->semaphore.Handle(), 0) == PLATFORM::WAIT_OBJECT_0) ++n;
        return n;
    }
    return -1;
}

std::string DriverHarness::PhoneState(const std::string& extension) const {
    const std::string file = PhoneStateFile();
    const std::vector<std::string> sections = PLATFORM::GetPrivateProfileSectionNames(file);
    if (std::find(sections.begin(), sections.end(), extension) == sections.end()) return "<none>";
    return PLATFORM::GetPrivateProfileString(extension, "CRL", "", file);
}

}  // namespace ROOMTEST
