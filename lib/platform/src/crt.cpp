/*
 * Converts decimal text to 32-bit integers as the C runtime does with a 32-bit long: each entry
 * point runs LeadingNumber for a 64-bit magnitude and a sign, then clamps that magnitude or wraps
 * it.
 */
#include "platform/crt.h"

#include <climits>
#include <cstdlib>

namespace PLATFORM {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads blanks, sign and digits into a saturated 64-bit magnitude.
int64_t LeadingNumber(const char* p, bool& negative) {
    negative = false;
    if (!p) return 0;
    while (IsBlank(*p)) ++p;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits stop adding once v passes 2^32, so v*10+9 stays far inside int64 while v stays
        // above every limit the callers test.
        if (v <= (int64_t)UINT32_MAX + 1) v = v * 10 + (*p - '0');
        ++p;
    }
    return v;
}

}  // namespace

int32_t Atoi(const char* text) {
    bool neg;
    int64_t v = LeadingNumber(text, neg);
    // Example: "-2147483648" gives v = 2147483648, not above INT32_MAX+1, so it returns INT32_MIN
    // exactly; "-2147483649" saturates to INT32_MIN.
    if (neg) return v > (int64_t)INT32_MAX + 1 ? INT32_MIN : (int32_t)-v;
    return v > INT32_MAX ? INT32_MAX : (int32_t)v;
}

int32_t Atoi(const std::string& text) { return Atoi(text.c_str()); }
int32_t Atol(const char* text) { return Atoi(text); }
int32_t Atol(const std::string& text) { return Atoi(text.c_str()); }

uint32_t Atoul(const std::string& text) {
    bool neg;
    int64_t v = LeadingNumber(text.c_str(), neg);
    if (v > UINT32_MAX) return UINT32_MAX;
    // Example: "-1" gives v = 1 and returns 0u - 1 = 4294967295.
    return neg ? (uint32_t)(0u - (uint32_t)v) : (uint32_t)v;
}

}  // namespace PLATFORM
