// lodgefeed with a registry file it cannot use: it names the file and stops before any work.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "testsupport/program_run.h"
#include "testsupport/registry_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST(LodgefeedRegistry, AFileThatCannotBeUsedIsNamedAndEndsTheRun) {
    TESTSUPPORT::TempRegistry registry;
    for (const TESTSUPPORT::UnusableRegistry& c : TESTSUPPORT::UnusableRegistries(registry.dir().path())) {
        SCOPED_TRACE(c.name);
        ::setenv("CORVEL_REGISTRY", c.file.c_str(), 1);
        std::string output;
        EXPECT_EQ(TESTSUPPORT::ProgramRun::Run(LODGEFEED_EXE, {"-create", "-floors", "1"}, output, 60s), 1) << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        // Nothing was tried on the defaults.
        EXPECT_EQ(output.find("Creating"), std::string::npos) << output;
        EXPECT_EQ(output.find("No number specified"), std::string::npos) << output;
        EXPECT_EQ(output.find("database"), std::string::npos) << output;
    }
    ::setenv("CORVEL_REGISTRY", registry.file().c_str(), 1);
}

}  // namespace
