#pragma once
// CRT-compatible number conversions with the product's 32-bit long.
#include <cstdint>
#include <string>

namespace PLATFORM {

// Leading blanks (space, \t\n\v\f\r), an optional sign, then leading decimal digits; 0 when none.
// On overflow the result saturates at INT32_MIN/INT32_MAX, as the CRT does.
int32_t Atoi(const char* text);
int32_t Atoi(const std::string& text);
int32_t Atol(const char* text);
int32_t Atol(const std::string& text);
// strtoul-style: the value modulo 2^32 of a negative number as the CRT does, saturating on overflow.
uint32_t Atoul(const std::string& text);

}  // namespace PLATFORM
