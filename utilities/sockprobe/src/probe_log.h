#pragma once
// The one way sockprobe writes trace lines. Trace lines also appear on the console (console echo).
#include <cstdint>
#include <string>

// sockprobe's trace module; it has no row in the module table, so its trace file is "LOG1067".
constexpr int32_t kSockprobeModule = 1067;

// Opens the module's trace file with rotation, makes it the process default module when none is
// set, and switches console echo on.
void ProbeLogStart(int32_t moduleId);

// Writes one trace line (module id, level, text); an empty text writes nothing.
void ProbeLog(int32_t moduleId, int level, const std::string& text);
