// The shared test helpers other suites build on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "testsupport/ports.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"

namespace {

// TempDir gives each instance its own directory even with the same prefix, and its destructor
// removes the directory with everything inside it.
TEST(TestSupport, TempDirIsUniqueAndRemovedWithItsContent) {
    std::string kept;
    {
        TESTSUPPORT::TempDir a("x"), b("x");
        EXPECT_NE(a.path(), b.path());
        ASSERT_TRUE(PLATFORM::DirectoryExists(a.path()));
        ASSERT_TRUE(PLATFORM::CreateDirectories(a.file("deep/er")));
        // The length 3 is needed so the embedded NUL byte is kept; this checks that write and read
        // are binary-safe.
        a.write("deep/er/f.bin", std::string("a\0b", 3));
        EXPECT_EQ(a.read("deep/er/f.bin"), std::string("a\0b", 3));
        // Reading a file that does not exist yields an empty string rather than an error.
        EXPECT_EQ(a.read("missing"), "");
        kept = a.path();
    }
    // The path outlives the scope; after a's destructor nothing may remain at it, nested
    // directories included.
    EXPECT_FALSE(PLATFORM::FileExists(kept));
}

// TempRegistry writes values that the PLATFORM registry and settings readers then see.
TEST(TestSupport, TempRegistryWritesTheUninstallKeyAndStandIn) {
    TESTSUPPORT::TempRegistry reg;
    reg.setDataLocation("/srv/corvel/vs");
    reg.setStandIn("MongoDB", "127.0.0.1:1234");
    std::string value;
    ASSERT_TRUE(PLATFORM::RegReadString("HKEY_LOCAL_MACHINE",
                                        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\corvel",
                                        "DataLocation", value));
    EXPECT_EQ(value, "/srv/corvel/vs");
    EXPECT_EQ(PLATFORM::StandInSetting("MongoDB", ""), "127.0.0.1:1234");
    // Removing one value makes the setting fall back to the caller's default.
    reg.remove("Stand-in", "MongoDB");
    EXPECT_EQ(PLATFORM::StandInSetting("MongoDB", "default"), "default");
    // Removing the whole key must make RegKeyExists report false.
    reg.remove(TESTSUPPORT::TempRegistry::kUninstallKey);
    EXPECT_FALSE(PLATFORM::RegKeyExists("HKEY_LOCAL_MACHINE",
                                        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\corvel"));
    // A value containing a line break is rejected with std::runtime_error.
    EXPECT_THROW(reg.setStandIn("Bad", "line\nbreak"), std::runtime_error);
}

// Each port returned must be nonzero and bindable on loopback right after it was chosen.
TEST(TestSupport, FreeTcpPortCanBeBoundOnLoopback) {
    std::set<uint16_t> seen;
    for (int i = 0; i < 3; ++i) {
        uint16_t port = TESTSUPPORT::FreeTcpPort();
        ASSERT_GT(port, 0);
        seen.insert(port);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        // Streaming the port into the assertion names the failing port in the test output.
        EXPECT_EQ(::bind(fd, (sockaddr*)&addr, sizeof addr), 0) << port;
        ::close(fd);
    }
}

}  // namespace
