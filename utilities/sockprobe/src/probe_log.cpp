#include "probe_log.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/LocalDateTime.h>

#include <iostream>
#include <mutex>

// Console echo of the trace lines until the trace library is linked in: each line is printed as
// the log name, the time stamp and the text, separated by blanks and ended by CR LF.
namespace {

std::mutex gEchoMutex;
bool gEcho = false;

std::string LogName(int32_t moduleId) { return "LOG" + std::to_string(moduleId); }

}  // namespace

void ProbeLogStart(int32_t moduleId)
{
    (void)moduleId;
    std::lock_guard<std::mutex> lock(gEchoMutex);
    gEcho = true;
}

void ProbeLog(int32_t moduleId, int level, const std::string& text)
{
    (void)level;
    if (text.empty())
        return;
    const std::string stamp = Poco::DateTimeFormatter::format(Poco::LocalDateTime(), "%Y/%m/%d-%H:%M:%S:%i");
    std::lock_guard<std::mutex> lock(gEchoMutex);
    if (gEcho)
        std::cout << LogName(moduleId) << ' ' << stamp << ' ' << text << "\r\n" << std::flush;
}
