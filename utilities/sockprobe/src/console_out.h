#pragma once
// Console output of sockprobe. PrintLine ends the text with a line end and flushes; Print writes the
// text as it is (CR LF inside a text are part of it) and flushes. No lock: output of
// connections served at the same time can interleave.
#include <string>

void Print(const std::string& text);
void PrintLine(const std::string& text);

// Text from a peer made safe for the console: every control (0x00-0x1F, 0x7F and the C1 controls,
// PLUTIL::EscapeControls) becomes "\xNN", so a peer can neither send terminal sequences nor forge
// lines of our own. With keepLayout, tab, CR and LF stay as they are.
std::string Printable(const std::string& text, bool keepLayout = false);

// The product version text joined by "." (8.0.26).
std::string ProbeVersionText();
