/*
 * Writes to standard output with a flush after each call, so partial lines appear at once;
 * escaping and the version text come from PLUTIL.
 */
#include "console_out.h"

#include "foundation/helpers.h"

#include <iostream>

void Print(const std::string& text) { std::cout << text << std::flush; }

void PrintLine(const std::string& text) { std::cout << text << std::endl; }

std::string Printable(const std::string& text, bool keepLayout) { return PLUTIL::EscapeControls(text, keepLayout); }

std::string ProbeVersionText() { return PLUTIL::GetVersionString("."); }
