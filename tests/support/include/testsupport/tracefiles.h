#pragma once
// The trace files a test's programs and libraries write under its data folder ("*.ltt" files,
// written by the log thread), read back so a test can look for its lines.
#include <string>

namespace TESTSUPPORT {

// Every trace file under the folder (sub-folders included), concatenated.
std::string ReadTraceFiles(const std::string& folder);

// Waits until the trace files under the folder hold the text, for at most the time-out; returns
// what they hold then (the text may be missing when the time ran out).
std::string WaitForTrace(const std::string& folder, const std::string& text, int timeoutMs = 5000);

}  // namespace TESTSUPPORT
