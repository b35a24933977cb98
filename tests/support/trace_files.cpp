#include "testsupport/trace_files.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace TESTSUPPORT {

std::string ReadTraceFiles(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".ltt") files.push_back(it->path());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

std::string WaitForTrace(const std::string& folder, const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string all = ReadTraceFiles(folder);
    while (all.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        all = ReadTraceFiles(folder);
    }
    // The files are read one after another: a file read before the text was written may have
    // missed lines written before it. Read once the text is there, every one of them is whole.
    if (all.find(text) != std::string::npos) all = ReadTraceFiles(folder);
    return all;
}

}  // namespace TESTSUPPORT
