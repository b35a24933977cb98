#pragma once
// What the notification tests share: a registry and data folder of the process's own (trace files
// under its TRACELOGS), a test CA trusted through SSL_CERT_FILE with server certificates for
// 127.0.0.1, for another host and from an untrusted CA, and a database stand-in per test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <Poco/Net/SecureServerSocket.h>

#include "dbtest_util.h"
#include "test_ca.h"
#include "testsupport/http_peer.h"
#include "testsupport/minimongod_fixture.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"

namespace notifytest {

// Removes what the tests of the process shared, once they have all run.
struct NotifyTestShared {
    static void Remove();
};

// Which certificate an HTTPS peer presents.
enum class Cert { Trusted, WrongHost, Untrusted };

class NotifyTest : public ::testing::Test {
    friend struct NotifyTestShared;

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Documents loaded into the stand-in before the test: {"corvel": {collection: [...]}}.
    virtual std::string Fixtures() const { return "{}"; }

    static TESTSUPPORT::TempRegistry& Registry() { return *registry_; }
    // A listening TLS socket on 127.0.0.1 presenting that certificate.
    static Poco::Net::SecureServerSocket HttpsSocket(Cert cert);
    // The trace lines written since this test started (waits for a marker line written after
    // everything before it); earlier tests of the same process share the file.
    static std::string Trace();
    // Makes the next `times` database commands of that name fail with an error.
    void FailCommand(const std::string& command, int times);

    std::unique_ptr<TESTSUPPORT::MiniMongod> server_;
    std::unique_ptr<dbtest::RawClient> raw_;

private:
    // The shared folders and certificates go (the trace files are closed first).
    static void RemoveShared();

    static TESTSUPPORT::TempRegistry* registry_;
    static TESTSUPPORT::TempDir* data_;
    static HTTPSTEST::TestCa* ca_;
    static HTTPSTEST::TestCa* stranger_;
    static HTTPSTEST::IssuedCert trusted_;
    static HTTPSTEST::IssuedCert wrongHost_;
    static HTTPSTEST::IssuedCert untrusted_;
};

// Levels of the trace lines that hold the text ("" when none does): one entry per line.
std::vector<std::string> LevelsOf(const std::string& trace, const std::string& text);

// Names of the headers the sender wrote itself, in order: all but Host and Connection.
std::vector<std::string> SenderHeaderNames(const TESTSUPPORT::HttpRequestSeen& request);

}  // namespace notifytest
