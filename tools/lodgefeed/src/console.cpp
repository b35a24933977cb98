// Console output, random draws and day texts of the operations.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/helpers.h"
#include "runstate.h"

namespace LODGEFEED {

namespace {

constexpr PLUTIL::FileTime kDay = 864000000000ULL;  // 24 hours in 100 ns units

// True when the last text written ended a line: a message of its own then needs no line end
// in front of it.
bool g_atLineStart = true;

}  // namespace

void Print(const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    g_atLineStart = text.back() == '\n';
}

void PrintLine(const std::string& text) { Print(text + "\n"); }

void PrintMessage(const std::string& text) {
    if (!g_atLineStart) Print("\n");
    PrintLine(text);
}

std::string Shown(const std::string& text) { return PLUTIL::EscapeControls(text); }

int Draw() { return std::rand(); }

std::string DaysAhead(int days) {
    return PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime() + static_cast<PLUTIL::FileTime>(days) * kDay, "%Y%m%d");
}

}  // namespace LODGEFEED
