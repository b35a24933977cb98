#pragma once
// The end-to-end ground of the command, alert and program tests: a small hotel in the database
// stand-in, the product's peers on free loopback ports and a data folder, all named by one
// registry file of the test's own, so tests run in parallel.
//
//   TESTSUPPORT::HotelTestbed bed;                 // in a fixture's SetUp or a test body
//   bed.hostel(1).script(HostelReply::Silence());  // the room's hospitality server stays silent
//   ... run a command ...
//   EXPECT_EQ(bed.hostel(1).lines()[0], "?id=2901&4001=2001&4046=1201\r\n");
//
// The hotel (hotel_fixtures.json): tenant "hotel" (hospitality server 1, PBX link profile
// "pbx1") with the room mailboxes 1201, 1202 (occupied) and 1203 (room id "1203A"), tenant
// "annex" (server 2, profile "pbx2") with room 2201, the ordinary mailbox 1000, hospitality
// servers 1 and 2 with their languages, classes of service "guest" and "vip", free guest DIDs
// 5550100 to 5550103 and the "guestdid" configuration section.
#include <Poco/MongoDB/Document.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/activity_collector.h"
#include "testsupport/hostel_peer.h"
#include "testsupport/minimongod_fixture.h"
#include "testsupport/msgserver_peer.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"

namespace DBACCESS {
class MongoConnection;
}
namespace SEMAPHORE {
class Semaphore;
}

namespace TESTSUPPORT {

class HotelTestbed {
public:
    struct Options {
        std::vector<int> hostelServers = {1, 2};  // hospitality-server peers at base port + n
        std::vector<std::string> fixtures;        // loaded after the hotel's own
        bool activitySender = true;               // run the process's activity sender
        int32_t logModule = 1077;                 // trace file opened for the test
        bool logRequests = false;                 // the database logs each request (mongo().output())
    };

    // The profiles, the inventory servers and the TessMail queue whose semaphores are created.
    static const std::vector<std::string> kProfiles;
    static const std::vector<std::string> kQueueSemaphores;

    HotelTestbed();
    explicit HotelTestbed(const Options& options);
    ~HotelTestbed();
    HotelTestbed(const HotelTestbed&) = delete;
    HotelTestbed& operator=(const HotelTestbed&) = delete;

    TempRegistry& registry() { return registry_; }
    // The data folder (native path) and a path inside it ("VMUSER/1201").
    const std::string& dataPath() const { return data_.path(); }
    std::string dataFile(const std::string& relative) const { return data_.file(relative); }
    const TempDir& data() const { return data_; }
    MiniMongod& mongo() { return *mongo_; }
    MsgServerPeer& msgServer() { return *msgServer_; }
    ActivityCollector& collector() { return *collector_; }
    // The peer of hospitality server n (one of Options::hostelServers).
    HostelPeer& hostel(int server);
    int hostelBasePort() const { return basePort_; }

    // Stored documents matching the filter (relaxed Extended JSON), in stored order.
    std::vector<Poco::MongoDB::Document::Ptr> stored(const std::string& collection,
                                                     const std::string& filter = "{}");
    // The stored bytes of the first document matching each filter, one after the other (throws
    // when a filter finds none): a document left as stored compares equal.
    std::string storedBytes(const std::string& collection, const std::vector<std::string>& filters);
    void insert(const std::string& collection, const std::string& json);
    void removeAll(const std::string& collection, const std::string& filter = "{}");
    // A field at a dotted path as text ("room.occupied": "true"); "<missing>" when absent.
    static std::string fieldText(const Poco::MongoDB::Document::Ptr& doc, const std::string& path);
    // A document from relaxed Extended JSON.
    static Poco::MongoDB::Document::Ptr document(const std::string& json);

    // Releases of a queue semaphore since the last call (taken from it).
    int signals(const std::string& semaphoreName);
    // The trace files' text once it holds the text (waits up to 5 s).
    std::string traceWith(const std::string& text) const;
    // The trace files' text after everything queued so far was written.
    std::string traceNow() const;

private:
    void start(const Options& options);
    void makeDataFolder();
    void bindHostels(const std::vector<int>& servers);
    DBACCESS::MongoConnection& raw();

    TempRegistry registry_;
    TempDir data_{"hotel"};
    std::unique_ptr<MiniMongod> mongo_;
    std::unique_ptr<MsgServerPeer> msgServer_;
    std::unique_ptr<ActivityCollector> collector_;
    std::map<int, std::unique_ptr<HostelPeer>> hostels_;
    int basePort_ = 0;
    int32_t logModule_ = 1077;
    std::map<std::string, std::unique_ptr<SEMAPHORE::Semaphore>> semaphores_;
    std::unique_ptr<DBACCESS::MongoConnection> raw_;
};

}  // namespace TESTSUPPORT
