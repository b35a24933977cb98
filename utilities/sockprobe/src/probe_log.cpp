/*
 * Thin wrapper over the foundation trace log. ProbeLogStart opens the module's log and sets up
 * console echo, and ProbeLog passes each line unchanged to TraceLog.
 */
#include "probe_log.h"

#include "foundation/tracelog.h"

void ProbeLogStart(int32_t moduleId)
{
    PLUTIL::LogsControl& logs = PLUTIL::Logs();
    logs.OpenLog(true, static_cast<uint32_t>(moduleId));
    if (PLUTIL::LogsControl::DefaultModule() == 0)
        PLUTIL::LogsControl::SetDefaultModule(moduleId);
    logs.SetConsoleEcho(true);
}

void ProbeLog(int32_t moduleId, int level, const std::string& text)
{
    PLUTIL::TraceLog(moduleId, level, text);
}
