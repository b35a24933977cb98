// lodgefeed with a registry file it cannot use: it names the file and stops before any work.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "testsupport/program_run.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"

namespace {

using namespace std::chrono_literals;

TEST(LodgefeedRegistry, AFileThatCannotBeUsedIsNamedAndEndsTheRun) {
    TESTSUPPORT::TempRegistry registry;
    const TESTSUPPORT::TempDir& dir = registry.dir();
    struct Case {
        const char* name;
        std::string file;
        const char* content;  // nullptr: not written
        std::string said;
    };
    const Case cases[] = {
        {"missing", dir.file("absent.ini"), nullptr,
         "Registry file " + dir.file("absent.ini") + " cannot be read: No such file or directory."},
        {"a folder", dir.path(), nullptr, "Registry file " + dir.path() + " cannot be read: Is a directory."},
        {"a section without its end", dir.file("cut.ini"), "[Stand-in\nMongoDB=127.0.0.1:1\n",
         "Registry file " + dir.file("cut.ini") + ", line 1 is a section name without its \"]\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content) dir.write(c.file.substr(dir.path().size() + 1), c.content);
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
