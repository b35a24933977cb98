#pragma once
// Console output of sockprobe. PrintLine ends the text with a line end and flushes; Print writes the
// text as it is (CR LF inside a text are part of it) and flushes. No lock: output of
// connections served at the same time can interleave.
#include <string>

void Print(const std::string& text);
void PrintLine(const std::string& text);

// The product version text joined by "." (8.0.26).
std::string ProbeVersionText();
