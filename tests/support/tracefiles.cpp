/*
 * Gathers the text of every ".ltt" trace file under a folder, going down into subfolders, and
 * polls that text until it holds a wanted string or a deadline passes. ReadTraceFiles joins the
 * files in the order the directory iterator yields them, and WaitForTrace calls it once and then
 * every 20 ms.
 */
#include "testsupport/tracefiles.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>
#include <Poco/Path.h>

namespace TESTSUPPORT {

std::string ReadTraceFiles(const std::string& folder) {
    std::string all;
    // A folder that does not exist yet gives empty text instead of letting the directory iterator
    // fail.
    if (!Poco::File(folder).exists()) return all;
    Poco::DirectoryIterator end;
    for (Poco::DirectoryIterator it(folder); it != end; ++it) {
        if (it->isDirectory()) {
            // Subfolder text is added in place, before any later entries of this folder.
            all += ReadTraceFiles(it->path());
        } else if (it.path().getExtension() == "ltt") {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            all += text.str();
        }
    }
    return all;
}

// On timeout the last read is returned all the same, so callers must check for the text
// themselves.
std::string WaitForTrace(const std::string& folder, const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string all = ReadTraceFiles(folder);
    while (all.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        all = ReadTraceFiles(folder);
    }
    return all;
}

}  // namespace TESTSUPPORT
