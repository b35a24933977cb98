// Console output and random draws of the operations.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/helpers.h"
#include "runstate.h"

namespace LODGEFEED {

namespace {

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

}  // namespace LODGEFEED
