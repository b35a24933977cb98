#pragma once
// The trace files a test's program wrote: every "*.ltt" file under a data folder.
#include <string>

namespace TESTSUPPORT {

// Every trace file under the folder (sub-folders included), concatenated in name order.
std::string ReadTraceFiles(const std::string& folder);
// Waits until the trace files under the folder hold the text (trace lines are written by a log
// thread); returns everything they hold then, or at the time-out.
std::string WaitForTrace(const std::string& folder, const std::string& text, int timeoutMs = 10000);

}  // namespace TESTSUPPORT
