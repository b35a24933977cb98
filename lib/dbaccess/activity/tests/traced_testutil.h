#pragma once
// The activity record tests that look at trace lines: the stand-in server of ActivityDbTest,
// a data folder whose TRACELOGS the log thread writes, and the process default module set.
#include <sys/stat.h>

#include <string>

#include "foundation/helpers.h"
#include "foundation/tracelog.h"
#include "tasks_testutil.h"
#include "testsupport/trace_files.h"

namespace ACTIVITYTEST {

class TracedDbTest : public ActivityDbTest {
protected:
    static constexpr int32_t kLogId = 1077;

    void SetUp() override {
        ActivityDbTest::SetUp();
        registry_->setDataLocation(registry_->dir().path());
        ASSERT_EQ(::mkdir(registry_->dir().file("TRACELOGS").c_str(), 0770), 0);
        PLUTIL::Logs().ReopenFiles();  // a trace file of an earlier test reopens in this data folder
        if (PLUTIL::LogsControl::DefaultModule() == 0) PLUTIL::LogsControl::SetDefaultModule(kLogId);
    }
    // Waits up to 5 s for a trace line holding the text.
    bool Traced(const std::string& text) {
        return TESTSUPPORT::WaitForTrace(registry_->dir().path(), text).find(text) != std::string::npos;
    }
    // Every trace line so far, once the log thread wrote all that was queued before this call.
    std::string TraceNow() {
        static int marker = 0;
        const std::string text = "trace marker " + std::to_string(++marker);
        TraceLog(PLUTIL::kDefaultModule, 1, text);
        return TESTSUPPORT::WaitForTrace(registry_->dir().path(), text);
    }
    // The 17-digit stored time text as a file time; 0 when it is none.
    static PLUTIL::FileTime TimeOf(const std::string& text) {
        PLUTIL::FileTime t = 0;
        PLUTIL::TimestampToFileTime(t, text);
        return t;
    }
    // A stored time that lies offset after now, within 5 seconds.
    static void ExpectAhead(const std::string& text, uint64_t offset) {
        const PLUTIL::FileTime t = TimeOf(text);
        ASSERT_NE(t, 0u) << text;
        const int64_t drift = static_cast<int64_t>(t) - static_cast<int64_t>(PLUTIL::GetLocalFileTime() + offset);
        EXPECT_LT(drift < 0 ? -drift : drift, 50000000) << text;
    }
};

}  // namespace ACTIVITYTEST
