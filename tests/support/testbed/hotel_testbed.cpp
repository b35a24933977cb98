// The end-to-end test bed: a small hotel, the product's peers and a data folder of the test's own.
#include "testsupport/doc_fields.h"
#include "testsupport/hotel_testbed.h"

#include <sys/stat.h>

#include <stdexcept>

#include <Poco/Exception.h>
#include <Poco/MongoDB/Element.h>

#include "dbaccess/bsonconvert.h"
#include "dbaccess/mongodbaccess.h"
#include "dbaccess/pbxlinkrequest.h"
#include "foundation/semaphore.h"
#include "foundation/tracelog.h"
#include "mailbox_testutil.h"
#include "platform/kernel.h"
#include "platform/profile.h"
#include "testsupport/ports.h"
#include "testsupport/trace_files.h"

namespace TESTSUPPORT {

namespace {

// A connection closed first by its client holds the client's port for a minute. In a busy test
// pass most of the even ports, which the system gives to outgoing connections, can be held so at
// once, and a range of two or more ports needs one: a range is tried often.
constexpr int kBindAttempts = 1000;

void MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0770) != 0 && errno != EEXIST) throw std::runtime_error("cannot create " + path);
}


}  // namespace

const std::vector<std::string> HotelTestbed::kProfiles = {"pbx1", "pbx2"};
const std::vector<std::string> HotelTestbed::kQueueSemaphores = {"isi-task-1", "isi-task-2", "TESSMAIL_SEND_QUEUE"};

HotelTestbed::HotelTestbed() { start(Options()); }

HotelTestbed::HotelTestbed(const Options& options) { start(options); }

HotelTestbed::~HotelTestbed() {
    raw_.reset();
    if (collector_) collector_->stopSender();
}

void HotelTestbed::start(const Options& options) {
    logModule_ = options.logModule;
    registry_.setDataLocation(data_.path());
    registry_.setInstallLocation(data_.path());
    registry_.setStandIn("KernelObjectDir", data_.file("kobj"));
    makeDataFolder();

    MiniMongod::Options mongo;
    mongo.fixtures.push_back(std::string(CORVEL_SOURCE_DIR) + "/tests/support/testbed/hotel_fixtures.json");
    mongo.fixtures.insert(mongo.fixtures.end(), options.fixtures.begin(), options.fixtures.end());
    mongo.logRequests = options.logRequests;
    mongo_ = std::make_unique<MiniMongod>(mongo);

    msgServer_ = std::make_unique<MsgServerPeer>();
    msgServer_->pointRegistry(registry_);
    bindHostels(options.hostelServers);

    // The product's services own the task queues: their semaphores exist before any write.
    for (const std::string& profile : kProfiles) {
        auto s = std::make_unique<SEMAPHORE::Semaphore>();
        const std::string name = DBACCESS::PBXLinkSemaphoreName(profile);
        if (!s->Create(name)) throw std::runtime_error("cannot create semaphore " + name);
        semaphores_[name] = std::move(s);
    }
    for (const std::string& name : kQueueSemaphores) {
        auto s = std::make_unique<SEMAPHORE::Semaphore>();
        if (!s->Create(name)) throw std::runtime_error("cannot create semaphore " + name);
        semaphores_[name] = std::move(s);
    }

    collector_ = std::make_unique<ActivityCollector>();
    collector_->pointRegistry(registry_);
    if (options.activitySender && !collector_->startSender())
        throw std::runtime_error("the activity sender did not start");

    // Trace files of an earlier test bed in this process reopen in this one's data folder.
    PLUTIL::Logs().ReopenFiles();
    PLUTIL::Logs().OpenLog(false, static_cast<uint32_t>(logModule_));
    if (PLUTIL::LogsControl::DefaultModule() == 0) PLUTIL::LogsControl::SetDefaultModule(logModule_);
}

void HotelTestbed::makeDataFolder() {
    for (const char* folder : {"DATABASE", "TRACELOGS", "TEMPLATES", "VMUSER", "VMSYSTEM", "LANGUAGE", "LANGUAGE/101",
                               "LANGUAGE/102", "LANGUAGE/201", "SCHEDEVENTS", "TEMP"})
        MakeFolder(data_.file(folder));
    // A prompt per language (the wake-up greeting).
    for (const char* language : {"101", "102", "201"})
        data_.write(std::string("LANGUAGE/") + language + "/1668.wav", "RIFF\0\0\0\0WAVE");
    // The phone state of the rooms' extensions.
    const std::string phones = data_.file("DATABASE/PHONSTAT.INI");
    for (const char* extension : {"1201", "1202", "1203", "2201"}) {
        PLATFORM::WritePrivateProfileString(extension, "CRL", "1", phones);
        PLATFORM::WritePrivateProfileString(extension, "LastUpdate", "20260301120000000", phones);
    }
}

void HotelTestbed::bindHostels(const std::vector<int>& servers) {
    int highest = 0;
    for (int n : servers) highest = std::max(highest, n);
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        const int base = static_cast<int>(FreeTcpPort());
        if (base + highest > 65535) continue;
        try {
            std::map<int, std::unique_ptr<HostelPeer>> peers;
            for (int n : servers) peers[n] = std::make_unique<HostelPeer>(static_cast<uint16_t>(base + n));
            hostels_ = std::move(peers);
            basePort_ = base;
            registry_.setStandIn("HostelHost", "127.0.0.1");
            registry_.setStandIn("HostelBasePort", std::to_string(base));
            return;
        } catch (const Poco::Exception&) {
            // A port of the range was taken meanwhile: another range.
        }
    }
    throw std::runtime_error("no free port range for the hospitality servers");
}

HostelPeer& HotelTestbed::hostel(int server) {
    auto it = hostels_.find(server);
    if (it == hostels_.end()) throw std::out_of_range("no hospitality-server peer " + std::to_string(server));
    return *it->second;
}

Poco::MongoDB::Document::Ptr HotelTestbed::document(const std::string& json) { return MAILBOXTEST::Doc(json); }

DBACCESS::MongoConnection& HotelTestbed::raw() {
    if (!raw_) raw_ = std::make_unique<DBACCESS::MongoConnection>(mongo_->address());
    return *raw_;
}

std::vector<Poco::MongoDB::Document::Ptr> HotelTestbed::stored(const std::string& collection,
                                                               const std::string& filter) {
    std::vector<Poco::MongoDB::Document::Ptr> docs;
    raw().Find("corvel", collection, *document(filter), DBACCESS::FindOptions(),
               [&](const Poco::MongoDB::Document::Ptr& d) { docs.push_back(d); });
    return docs;
}

std::string HotelTestbed::storedBytes(const std::string& collection, const std::vector<std::string>& filters) {
    std::string all;
    for (const std::string& filter : filters) {
        const DBACCESS::BsonDoc selector(*document(filter));
        std::string bytes;
        if (!raw().FindFirst("corvel", collection, selector.get(), bytes))
            throw std::runtime_error("nothing stored in " + collection + " for " + filter);
        all += bytes;
    }
    return all;
}

void HotelTestbed::insert(const std::string& collection, const std::string& json) {
    const DBACCESS::WriteResult r = raw().Insert("corvel", collection, *document(json));
    if (!r.error.empty()) throw std::runtime_error("insert into " + collection + " failed: " + r.error);
}

void HotelTestbed::removeAll(const std::string& collection, const std::string& filter) {
    raw().Delete("corvel", collection, *document(filter));
}

std::string HotelTestbed::fieldText(const Poco::MongoDB::Document::Ptr& doc, const std::string& path) {
    return TESTSUPPORT::FieldText(doc, path);
}

int HotelTestbed::signals(const std::string& semaphoreName) {
    auto it = semaphores_.find(semaphoreName);
    if (it == semaphores_.end()) return -1;
    int n = 0;
    while (PLATFORM::WaitForSingleObject(it->second->Handle(), 0) == PLATFORM::WAIT_OBJECT_0) ++n;
    return n;
}

std::string HotelTestbed::traceWith(const std::string& text) const { return WaitForTrace(data_.path(), text); }

std::string HotelTestbed::traceNow() const {
    // A marker line of our own: once it is in a file, every earlier line is too.
    static int marker = 0;
    const std::string text = "testbed trace marker " + std::to_string(++marker);
    TraceLog(logModule_, PLUTIL::kTraceInfo, text);
    return WaitForTrace(data_.path(), text);
}

}  // namespace TESTSUPPORT
