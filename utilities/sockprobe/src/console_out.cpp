#include "console_out.h"

#include "foundation/helpers.h"

#include <iostream>

void Print(const std::string& text) { std::cout << text << std::flush; }

void PrintLine(const std::string& text) { std::cout << text << std::endl; }

std::string Printable(const std::string& text, bool keepLayout)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        const bool control = b < 0x20 || b == 0x7f;
        if (!control || (keepLayout && (c == '\t' || c == '\r' || c == '\n'))) {
            out += c;
            continue;
        }
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0x0f];
    }
    return out;
}

std::string ProbeVersionText() { return PLUTIL::GetVersionString("."); }
