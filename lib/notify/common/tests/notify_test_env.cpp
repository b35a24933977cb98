/*
 * Builds the state the notification tests share and the database each test gets. The first
 * SetUpTestSuite of the process creates the registry, data folder, trace log and certificates.
 * These stay for later suites, because TearDownTestSuite does nothing, and are removed only when
 * the SharedFolders environment tears down after every test. SetUp starts a fresh MiniMongod
 * loaded with the test's fixtures, opens a raw client to it and writes a numbered start line to
 * the trace. Trace later uses that line to cut away lines written by earlier tests.
 */
#include "notify_test_env.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <sstream>

#include <Poco/Net/SocketAddress.h>

#include "foundation/tracelog.h"
#include "platform/settings.h"
#include "testsupport/trace_files.h"

namespace notifytest {

TESTSUPPORT::TempRegistry* NotifyTest::registry_ = nullptr;
TESTSUPPORT::TempDir* NotifyTest::data_ = nullptr;
HTTPSTEST::TestCa* NotifyTest::ca_ = nullptr;
HTTPSTEST::TestCa* NotifyTest::stranger_ = nullptr;
HTTPSTEST::IssuedCert NotifyTest::trusted_;
HTTPSTEST::IssuedCert NotifyTest::wrongHost_;
HTTPSTEST::IssuedCert NotifyTest::untrusted_;

namespace {
constexpr int kTestModule = 4725;
}

namespace {
// A single counter for both the start lines and the trace markers keeps every marker in the
// process distinct.
std::atomic<int> g_traceSerial{0};

// Once every test of the process has run: the shared registry and data folder go.
class SharedFolders : public ::testing::Environment {
public:
    void TearDown() override { NotifyTestShared::Remove(); }
};

std::string g_testStart;  // the marker line that opens the running test's part of the trace
}  // namespace

void NotifyTest::SetUpTestSuite() {
    // A non-null registry means an earlier suite in this process has already set everything up.
    if (registry_) return;
    ::testing::AddGlobalTestEnvironment(new SharedFolders);
    // Writing to a peer that a test has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    registry_ = new TESTSUPPORT::TempRegistry;
    data_ = new TESTSUPPORT::TempDir("notify");
    registry_->setDataLocation(data_->path());
    registry_->setStandIn("KernelObjectDir", data_->file("kobj"));
    ::mkdir(data_->file("TRACELOGS").c_str(), 0770);
    ::mkdir(data_->file("certs").c_str(), 0700);
    ca_ = new HTTPSTEST::TestCa("Notify Test CA");
    stranger_ = new HTTPSTEST::TestCa("Stranger CA");
    ca_->writeCaFile(data_->file("certs/ca.pem"));
    // The TLS client finds the test CA through these variables, so only certificates that this CA
    // issued verify.
    setenv("SSL_CERT_FILE", data_->file("certs/ca.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", data_->file("certs").c_str(), 1);
    trusted_ = ca_->issue(data_->file("certs"), "local", "IP:127.0.0.1");
    wrongHost_ = ca_->issue(data_->file("certs"), "other", "DNS:other.example");
    untrusted_ = stranger_->issue(data_->file("certs"), "stranger", "IP:127.0.0.1");
    PLUTIL::Logs().OpenLog(false, kTestModule, "NOTIFYTEST");
    PLUTIL::LogsControl::SetDefaultModule(kTestModule);
}

void NotifyTest::TearDownTestSuite() {}

void NotifyTestShared::Remove() { NotifyTest::RemoveShared(); }

void NotifyTest::RemoveShared() {
    if (!registry_) return;
    // The trace files in the data folder are closed first.
    PLUTIL::ShutdownLogs();
    delete ca_;
    delete stranger_;
    ca_ = stranger_ = nullptr;
    delete data_;
    data_ = nullptr;
    delete registry_;
    registry_ = nullptr;
}

void NotifyTest::SetUp() {
    g_testStart = "test start " + std::to_string(++g_traceSerial);
    TraceLog(PLUTIL::kDefaultModule, PLUTIL::kTraceInfo, g_testStart);
    TESTSUPPORT::MiniMongod::Options options;
    const std::string fixtures = Fixtures();
    // The default "{}" means no fixtures, so no file is written.
    if (fixtures != "{}") {
        static std::atomic<int> serial{0};
        // Each fixture file gets its own serial number, so a test never overwrites an earlier
        // test's file.
        options.fixtures.push_back(data_->write("fixtures-" + std::to_string(++serial) + ".json", fixtures));
    }
    server_ = std::make_unique<TESTSUPPORT::MiniMongod>(options);
    raw_ = std::make_unique<dbtest::RawClient>(server_->uri());
}

void NotifyTest::TearDown() {
    // The client is released before the server it is connected to.
    raw_.reset();
    server_.reset();
}

Poco::Net::SecureServerSocket NotifyTest::HttpsSocket(Cert cert) {
    // Any value other than Trusted or WrongHost presents the untrusted certificate.
    const HTTPSTEST::IssuedCert& issued = cert == Cert::Trusted ? trusted_ : cert == Cert::WrongHost ? wrongHost_ : untrusted_;
    // Port 0 lets the system choose a free port.
    return Poco::Net::SecureServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0), 16,
                                         HTTPSTEST::ServerContext(issued));
}

std::string NotifyTest::Trace() {
    const std::string marker = "trace marker " + std::to_string(++g_traceSerial);
    TraceLog(PLUTIL::kDefaultModule, PLUTIL::kTraceInfo, marker);
    // The marker is written after everything logged earlier, so once it shows up in the files, all
    // earlier lines are there too.
    const std::string all = TESTSUPPORT::WaitForTrace(data_->path(), marker);
    const auto start = g_testStart.empty() ? std::string::npos : all.rfind(g_testStart);
    // When the start line is not in the text, the whole trace is returned.
    return start == std::string::npos ? all : all.substr(start + g_testStart.size());
}

void NotifyTest::FailCommand(const std::string& command, int times) {
    // Sets the failCommand fail point; for example, times 2 with "find" makes the next two find
    // commands fail with error code 2.
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": )" + std::to_string(times) +
                               R"(}, "data": {"failCommands": [")" + command + R"("], "errorCode": 2}})");
}

std::vector<std::string> LevelsOf(const std::string& trace, const std::string& text) {
    std::vector<std::string> levels;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(text) == std::string::npos) continue;
        // name pid tid time LEVEL text
        static const std::regex head(R"(^\S+ \d+ \d+ \S+ ([0-9A-F]{8}) )");
        std::smatch match;
        // The level field is eight hex digits turned into decimal text, so "0000000A" gives "10";
        // a line that holds the text but lacks that head gives "".
        const std::string level =
            std::regex_search(line, match, head) ? std::to_string(std::stoul(match[1].str(), nullptr, 16)) : "";
        levels.push_back(level);
    }
    return levels;
}

std::vector<std::string> SenderHeaderNames(const TESTSUPPORT::HttpRequestSeen& request) {
    std::vector<std::string> names = request.headerNames();
    // Host and Connection are dropped so that only the headers the sender set itself remain.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return name == "Host" || name == "Connection"; }),
                names.end());
    return names;
}

}  // namespace notifytest
