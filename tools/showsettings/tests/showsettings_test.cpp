// showsettings run as a child process against a registry of the test's own and peers of the
// test's own on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/minimongod_fixture.h"
#include "testsupport/ports.h"
#include "testsupport/program_run.h"
#include "testsupport/registry_fixture.h"

using namespace std::chrono_literals;

namespace {

// The outcome of one child run: its exit code, everything it printed, and the wall time, which the
// accept-queue test compares against a bound.
struct Result {
    int exitCode = -1000;  // as ProgramRun::Run: -1000 when still running at the limit (then killed)
    std::string output;
    std::chrono::steady_clock::duration took{};
};

// Runs showsettings with the environment of the test (CORVEL_REGISTRY of its TempRegistry).
Result RunShowSettings(std::chrono::seconds limit = 20s)
{
    Result r;
    const auto start = std::chrono::steady_clock::now();
    // The child gets no arguments and inherits this process's environment, so a setenv before the
    // call picks which registry file it reads.
    r.exitCode = TESTSUPPORT::ProgramRun::Run(SHOWSETTINGS_EXE, {}, r.output, limit);
    // Measured around the whole run, so the time includes start-up and every probe, not only the
    // slowest one.
    r.took = std::chrono::steady_clock::now() - start;
    return r;
}

// Fixture whose TempRegistry supplies the file the child reads, unless a test points
// CORVEL_REGISTRY somewhere else.
class ShowSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every peer on a port nobody listens on, unless a test says otherwise.
        registry_.setStandIn("MongoDB", "127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort()));
        registry_.setStandIn("MessageServer", "127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort()));
        registry_.setStandIn("HostelBasePort", std::to_string(TESTSUPPORT::FreeTcpPort()));
    }

    TESTSUPPORT::TempRegistry registry_;
};

// Refused connections are reported but are not failures: main returns 1 only for an unusable
// registry file, an invalid setting, or a database that answers and cannot be read.
TEST_F(ShowSettingsTest, PeersThatDoNotListenAreShownAndNoFailure)
{
    const Result r = RunShowSettings();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The label is padded to 25 columns by main's format, so the whole line is matched, path and
    // newline included.
    EXPECT_NE(r.output.find("registry file            " + registry_.file() + "\n"), std::string::npos) << r.output;
    for (const char* peer : {"database (corvel)", "message server", "hospitality server 0"})
        EXPECT_NE(r.output.find(std::string("  ") + peer), std::string::npos) << r.output;
    // No peer listens, so no line says "answers"; without that main never calls ShowDatabase,
    // which is why the count line is missing as well.
    EXPECT_EQ(r.output.find("answers"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("database corvel:"), std::string::npos) << r.output;
}

// One invalid value for one setting key, and the label of the peer line where the complaint is
// expected.
struct BadSetting {
    const char* name;
    const char* key;
    const char* value;
    const char* peer;  // the line that shows it
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const BadSetting& c, std::ostream* os) { *os << c.name; }

class BadSettingTable : public ShowSettingsTest, public ::testing::WithParamInterface<BadSetting> {};

// The bad value is set on top of SetUp's free ports, so it is the only reason for exit code 1; the
// message is searched for from that peer's line onward.
TEST_P(BadSettingTable, IsShownAsInvalidWithAFailureExitCode)
{
    const BadSetting& c = GetParam();
    registry_.setStandIn(c.key, c.value);
    const Result r = RunShowSettings();
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const auto line = r.output.find(std::string("  ") + c.peer);
    ASSERT_NE(line, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("invalid setting: host:port with a port from 1 to 65535 expected\n", line), std::string::npos)
        << r.output;
    // An invalid address is never probed, and the other peers do not listen.
    EXPECT_EQ(r.output.find("answers"), std::string::npos) << r.output;
}

const BadSetting kBadSettings[] = {
    {"DatabasePortNotANumber", "MongoDB", "host:notaport", "database (corvel)"},
    {"DatabasePortPast32Bits", "MongoDB", "127.0.0.1:99999999999", "database (corvel)"},
    {"DatabasePortPast16Bits", "MongoDB", "127.0.0.1:70000", "database (corvel)"},
    {"DatabasePortZero", "MongoDB", "127.0.0.1:0", "database (corvel)"},
    {"MessageServerWithoutPort", "MessageServer", "127.0.0.1:", "message server"},
    {"MessageServerPortNotANumber", "MessageServer", "127.0.0.1:x1", "message server"},
    {"HospitalityPortPast16Bits", "HostelBasePort", "70000", "hospitality server 0"},
};

// Names each instance after its name field, giving test names such as
// Cases/BadSettingTable.DatabasePortZero.
INSTANTIATE_TEST_SUITE_P(Cases, BadSettingTable, ::testing::ValuesIn(kBadSettings),
                         [](const ::testing::TestParamInfo<BadSetting>& info) { return std::string(info.param.name); });

TEST_F(ShowSettingsTest, RegistryFileThatCannotBeUsedIsNamedAndFails)
{
    // Each case pairs a file that cannot be used with the exact text showsettings must print for
    // it.
    std::vector<TESTSUPPORT::UnusableRegistry> cases = TESTSUPPORT::UnusableRegistries(registry_.dir().path());
    // A name with control bytes is shown escaped.
    const std::string odd = registry_.dir().file("a\x1b[2Jb.ini");
    // This file is never created, so the expected text is the read failure with the control byte
    // written out as an escape.
    cases.push_back({"control bytes in the name", odd,
                     "Registry file " + registry_.dir().path() + "/a\\x1B[2Jb.ini cannot be read: No such file or directory."});
    // CORVEL_REGISTRY is changed for each case and set back after the loop, because later tests in
    // this process would otherwise run the child against a broken file.
    for (const TESTSUPPORT::UnusableRegistry& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("CORVEL_REGISTRY", c.file.c_str(), 1);
        const Result r = RunShowSettings();
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.said + "\n"), std::string::npos) << r.output;
        // No raw escape byte may reach the output, from this name or from any other case.
        EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    }
    ::setenv("CORVEL_REGISTRY", registry_.file().c_str(), 1);
}

TEST_F(ShowSettingsTest, RegistryThatIsNotARegularFileIsNamedWithoutWaiting)
{
    // A FIFO nobody writes to would block a plain open; /dev/zero never ends.
    const std::string fifo = registry_.dir().file("fifo.ini");
    // A FIFO that no one ever writes to, so a blocking open for reading would never return.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& file : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(file);
        ::setenv("CORVEL_REGISTRY", file.c_str(), 1);
        // With a 15 s limit, a child that blocks on the file is killed and yields -1000, which
        // fails the exit-code check.
        const Result r = RunShowSettings(15s);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        // The leading newline requires the message to start a line of its own after the registry
        // file line.
        EXPECT_NE(r.output.find("\nRegistry file " + file + " cannot be read: Not a regular file.\n"), std::string::npos)
            << r.output;
        // Defaults are still used for every setting when the file is unusable, so the peer lines
        // still appear.
        EXPECT_NE(r.output.find("  database (corvel)"), std::string::npos) << "the defaults are shown: " << r.output;
    }
    ::setenv("CORVEL_REGISTRY", registry_.file().c_str(), 1);
}

TEST_F(ShowSettingsTest, DatabaseByHostNameIsReachedAndCounted)
{
    // MiniMongod serves an empty database on a local port; naming it "localhost" checks that a
    // host name, not only an address, works for both the probe and the record layer.
    TESTSUPPORT::MiniMongod server;
    registry_.setStandIn("MongoDB", "localhost:" + std::to_string(server.port()));
    const Result r = RunShowSettings();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("localhost:" + std::to_string(server.port())), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" answers\n"), std::string::npos) << r.output;
    // Zero room mailboxes and zero tenants, because the server holds nothing.
    EXPECT_NE(r.output.find("database corvel: 0 room mailboxes, 0 tenants\n"), std::string::npos) << r.output;
}

TEST_F(ShowSettingsTest, DatabaseThatAcceptsAndNeverAnswersIsAFailure)
{
    // The kernel accepts connections to a listening socket; nobody ever reads or answers.
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0), 16);
    // The socket listens with a backlog of 16 and never accepts, so connects complete but no reply
    // ever comes.
    registry_.setStandIn("MongoDB", "127.0.0.1:" + std::to_string(silent.address().port()));
    const Result r = RunShowSettings();
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The TCP probe only connects, so it still reports "answers"; the failure comes later, from
    // reading the database.
    EXPECT_NE(r.output.find(" answers\n"), std::string::npos) << r.output;
    const auto error = r.output.find("\ndatabase: ");
    ASSERT_NE(error, std::string::npos) << r.output;
    // "\ndatabase: " is 11 characters long, so a next newline past error + 11 means at least one
    // character of error text follows the colon.
    EXPECT_GT(r.output.find('\n', error + 1), error + 11) << "no error text: " << r.output;
    EXPECT_EQ(r.output.find("room mailboxes"), std::string::npos) << r.output;
}

TEST_F(ShowSettingsTest, PeerWithAFullAcceptQueueIsGivenUpAfterTheConnectTimeOut)
{
    // A backlog of 0 leaves room for very few pending connections, and nothing ever accepts them.
    Poco::Net::ServerSocket full(Poco::Net::SocketAddress("127.0.0.1", 0), 0);
    const Poco::Net::SocketAddress address = full.address();
    // Connect until the queue takes no more: the last attempt does not complete.
    std::vector<std::unique_ptr<Poco::Net::StreamSocket>> queued;
    for (int i = 0; i < 16; ++i) {
        auto s = std::make_unique<Poco::Net::StreamSocket>();
        try {
            // Each connect gets 300 ms (a Timespan of 0 s and 300000 µs); the first one that does
            // not complete in time ends the loop.
            s->connect(address, Poco::Timespan(0, 300000));
        } catch (const Poco::Exception&) {
            break;
        }
        // The sockets are kept until the test ends, so the queue stays full while showsettings
        // runs.
        queued.push_back(std::move(s));
    }
    // If all 16 connected, the queue never filled and the later probe could succeed, so the test
    // stops here.
    ASSERT_LT(queued.size(), 16u) << "the accept queue never filled";
    registry_.setStandIn("MessageServer", address.toString());
    const Result r = RunShowSettings(60s);
    // A time-out is reported but not counted as a failure, so the exit code stays 0.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(address.toString() + " "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("no answer within 2 s\n"), std::string::npos) << r.output;
    // The only slow step is this peer's single 2 s attempt, so the whole run stays well under 10
    // s.
    EXPECT_LT(r.took, 10s);
}

}  // namespace
